/*
 * Converts text and paths for Windows calls, wraps the error and standard handle queries, and
 * quotes arguments for a command line.
 */
#include "common/windows/win32.h"

#include "common/text.h"

namespace hsc::common {

std::wstring wide(std::string_view wtf8) {
  std::u16string w = wtf8_to_wide(wtf8);
  return std::wstring(w.begin(), w.end());
}

std::wstring long_form(std::string_view path) {
  std::wstring w = wide(path);
  // MAX_PATH is 260, so a path under 248 units stays as it is, and so does one already prefixed.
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
  // \\server\share becomes \\?\UNC\server\share, and C:\a becomes \\?\C:\a.
  if (w.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + w.substr(2);
  return L"\\\\?\\" + w;
}

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE std_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void append_quoted(std::wstring& line, std::wstring_view arg) {
  // An empty argument must take the quoted way, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    // Before a quote, n backslashes become 2n + 1, so a\"b is written "a\\\"b"; before anything
    // else they stay as they are.
    line.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    line.push_back(arg[i]);
  }
  line.push_back(L'"');
}

}  // namespace hsc::common
