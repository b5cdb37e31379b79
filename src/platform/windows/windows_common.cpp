#include "platform/windows/windows_common.h"

#include "platform/text.h"

namespace hsc::platform {

std::wstring wide(std::string_view wtf8) {
  std::u16string w = wtf8_to_wide(wtf8);
  return std::wstring(w.begin(), w.end());
}

NativePath native(const wchar_t* text, std::size_t length) {
  return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::error_code windows_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

std::error_code last_error() { return windows_error(::GetLastError()); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::wstring long_form(const NativePath& path) {
  std::wstring w = wide(path);
  if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) return w;
  // The extended-length form takes only full paths.
  DWORD need = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (need != 0) {
    std::wstring full(need, L'\0');
    DWORD length = ::GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
    if (length != 0 && length < need) w.assign(full.data(), length);
  }
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  if (w.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + w.substr(2);
  return L"\\\\?\\" + w;
}

HANDLE std_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

std::int64_t unix_seconds(FILETIME time) {
  std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  if (ticks < 116444736000000000ull) return 0;
  return static_cast<std::int64_t>((ticks - 116444736000000000ull) / 10000000);
}

}  // namespace hsc::platform
