#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "frontend/platform/system.h"
#include "platform/text.h"

namespace hsc::app {

std::optional<std::string> executable_path() {
  std::wstring buffer(512, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string agent_beside(const std::string& executable) {
  std::size_t slash = executable.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : executable.substr(0, slash + 1)) + "hoardscanner.exe";
}

unsigned processor_count() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

bool is_remote_volume(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return false;
  std::u16string path = wtf8_to_wide(folder);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  // A share by name (\\server\share, or \\?\UNC\server\share); not the
  // device forms \\?\C:\ and \\.\.
  if (path.starts_with(u"\\\\?\\UNC\\")) return true;
  if (path.starts_with(u"\\\\") && !path.starts_with(u"\\\\?\\") && !path.starts_with(u"\\\\.\\")) return true;
  std::wstring wide(path.begin(), path.end());
  wchar_t full[MAX_PATH + 1];
  DWORD length = ::GetFullPathNameW(wide.c_str(), MAX_PATH + 1, full, nullptr);
  if (length == 0 || length > MAX_PATH) return false;
  wchar_t root[MAX_PATH + 1];
  if (!::GetVolumePathNameW(full, root, MAX_PATH + 1)) return false;
  return ::GetDriveTypeW(root) == DRIVE_REMOTE;
}

std::optional<std::string> environment_variable(const char* name) {
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
  value.resize(length);
  return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

namespace {
HANDLE std_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void write_handle(DWORD which, std::string_view bytes) {
  HANDLE h = std_handle(which);
  if (h == INVALID_HANDLE_VALUE) return;
  if (is_console(h)) {
    // The console shows UTF-16; UTF-8 bytes would come out in its code page.
    std::u16string text = wtf8_to_wide(bytes);
    const auto* data = reinterpret_cast<const wchar_t*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 14));
      if (!::WriteConsoleW(h, data, chunk, &written, nullptr) || written == 0) return;
      data += written;
      left -= written;
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}
}  // namespace

bool stderr_is_terminal() { return is_console(std_handle(STD_ERROR_HANDLE)); }

void write_stdout(std::string_view bytes) { write_handle(STD_OUTPUT_HANDLE, bytes); }
void write_stderr(std::string_view bytes) { write_handle(STD_ERROR_HANDLE, bytes); }

std::string walk_prefix(const std::string& folder) {
  std::string prefix = wtf8_to_text(folder);
  if (prefix.empty() || (prefix.back() != '\\' && prefix.back() != '/')) prefix.push_back('\\');
  return prefix;
}

}  // namespace hsc::app
