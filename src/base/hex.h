// Bytes as lowercase hexadecimal, two digits a byte, high nibble first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hsc {

inline void append_hex(std::string& out, std::uint8_t byte) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  out.push_back(DIGITS[byte >> 4]);
  out.push_back(DIGITS[byte & 0xF]);
}

inline void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) append_hex(out, byte);
}

}  // namespace hsc
