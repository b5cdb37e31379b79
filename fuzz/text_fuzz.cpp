// Lossy UTF-8 always gives valid text and keeps valid text as it is; WTF-8
// carries any UTF-16 there and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text = hsc::lossy_utf8(bytes);
  if (!hsc::is_valid_utf8(text)) std::abort();
  if (hsc::is_valid_utf8(bytes) != (text == bytes)) std::abort();
  if (hsc::lossy_utf8(text) != text) std::abort();
  if (!hsc::is_valid_utf8(hsc::wtf8_to_text(bytes))) std::abort();

  std::u16string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  std::string wtf8 = hsc::wide_to_wtf8(wide);
  if (hsc::wtf8_to_wide(wtf8) != wide) std::abort();
  if (!hsc::is_valid_utf8(hsc::wtf8_to_text(wtf8))) std::abort();
  return 0;
}
