/*
 * Asks Windows whether a path is a folder and where the running program's file lies.
 */
#include "common/paths.h"

#include "common/text.h"
#include "common/windows/win32.h"

namespace hsc::common {

bool is_folder(const std::string& path) {
  // c_str() is read up to the first NUL, so a path that holds one would name something else.
  if (path.find('\0') != std::string::npos) return false;
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Without the reparse point
  // flag a link is followed, so its target is judged.
  HANDLE h = ::CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool folder = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::CloseHandle(h);
  return folder;
}

std::optional<std::string> executable_path() {
  std::wstring buffer(512, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A result that fills the buffer was cut off, so the size doubles (512, 1024 and so on) and
    // the call repeats.
    if (length < buffer.size()) {
      return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace hsc::common
