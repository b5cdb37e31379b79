// Record fields: escaping never leaves a TAB or LF, and unescaping gives the
// text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string field = hsc::escape_field(text);
  if (field.find('\t') != std::string::npos || field.find('\n') != std::string::npos) std::abort();
  if (hsc::unescape_field(field) != text) std::abort();
  // Any field unescapes to something whose escaped form unescapes the same.
  std::string loose = hsc::unescape_field(text);
  if (hsc::unescape_field(hsc::escape_field(loose)) != loose) std::abort();
  return 0;
}
