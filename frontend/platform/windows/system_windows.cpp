/*
 * Stateless helpers that ask Windows about the process and its environment or build path text,
 * returning strings as bytes, not UTF-16.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "frontend/platform/system.h"
#include "common/text.h"

namespace hsc::app {

std::string agent_beside(const std::string& executable) {
  std::size_t slash = executable.find_last_of("\\/");
  // The cut keeps the separator: "C:\a\x.exe" gives "C:\a\hoardscanner.exe".
  return (slash == std::string::npos ? std::string() : executable.substr(0, slash + 1)) + "hoardscanner.exe";
}

// The process heap gives large blocks back as they are freed.
void return_free_memory() {}

unsigned processor_count() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

std::optional<std::string> environment_variable(const char* name) {
  // Widened char by char, so the name must be ASCII.
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  // The first length counts the closing null, this one does not: "abc" gives 4, then 3, and the
  // resize drops the null.
  length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
  value.resize(length);
  return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

std::string walk_prefix(const std::string& folder) {
  std::string prefix = wtf8_to_text(folder);
  // "C:\" stays as it is; an empty folder becomes "\".
  if (prefix.empty() || (prefix.back() != '\\' && prefix.back() != '/')) prefix.push_back('\\');
  return prefix;
}

}  // namespace hsc::app
