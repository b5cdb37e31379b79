/*
 * Turns the system's own text, error codes and file times into the forms the portable code takes.
 */
#include "platform/windows/windows_common.h"

#include "common/text.h"

namespace hsc::platform {

NativePath native(const wchar_t* text, std::size_t length) {
  return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::error_code windows_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::int64_t unix_seconds(FILETIME time) {
  std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  // File times count 100 ns ticks from 1601; 116444736000000000 of them reach 1970, and
  // subtracting that from less would wrap.
  if (ticks < 116444736000000000ull) return 0;
  return static_cast<std::int64_t>((ticks - 116444736000000000ull) / 10000000);
}

}  // namespace hsc::platform
