// Sizes and counts over the whole 64-bit range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tree/text_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t value = 0;
  std::memcpy(&value, data, size < 8 ? size : 8);
  std::string text = hsc::format_size(value);
  // At most 8 characters, so the size column lines up: "18447 PB".
  if (text.size() > 8 || text.size() < 3) std::abort();
  std::string count = hsc::format_count(value), digits;
  for (char c : count) {
    if (c != ',') digits.push_back(c);
  }
  if (digits != std::to_string(value)) std::abort();
  if (count.size() != digits.size() + (digits.size() - 1) / 3) std::abort();
  return 0;
}
