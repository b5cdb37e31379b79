// Numbers as an NTFS volume stores them, least significant byte first, read
// from bytes whose bounds the caller has checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hsc::file_table {

inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{u16(b, at)} | (std::uint32_t{u16(b, at + 2)} << 16);
}
inline std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint64_t{u32(b, at)} | (std::uint64_t{u32(b, at + 4)} << 32);
}

}  // namespace hsc::file_table
