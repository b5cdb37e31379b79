#include "frontend/platform/window_system.h"

#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include "platform/text.h"

namespace hsc::app {

bool random_bytes(void* out, std::size_t size) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

bool open_in_browser(const std::string& url) {
  std::u16string wide = wtf8_to_wide(url);
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(wide.c_str()),
                                                        nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

bool is_folder(const std::string& path) {
  std::u16string wide = wtf8_to_wide(path);
  DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(wide.c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace hsc::app
