#include "frontend/platform/window_system.h"

// windows.h first: the other system headers need it.
#include "common/windows/win32.h"

#include <bcrypt.h>
#include <shellapi.h>

#include "common/process.h"
#include "common/text.h"
#include "common/windows_sizes.h"

namespace hsc::app {

bool random_bytes(void* out, std::size_t size) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

std::optional<std::string> private_folder() {
  // The user's own temporary folder (under the profile), which other users
  // cannot read.
  wchar_t buffer[MAX_PATH + 2];
  DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
  std::string folder = wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder.push_back('\\');
  return folder;
}

bool create_private_file(const std::string& path, std::string_view bytes) {
  HANDLE h = ::CreateFileW(common::long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD written = 0;
    ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written > 0;
    if (ok) bytes.remove_prefix(written);
  }
  ok = ::CloseHandle(h) && ok;
  if (!ok) ::DeleteFileW(common::long_form(path).c_str());
  return ok;
}

void remove_file(const std::string& path) { ::DeleteFileW(common::long_form(path).c_str()); }

bool open_in_browser(const std::string& path) {
  std::wstring wide = common::wide(path);
  auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

std::optional<std::uint64_t> size_on_disk(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::wstring full = common::long_form(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  std::uint64_t nominal = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  std::optional<std::uint64_t> allocated;
  if (windows_rules::wants_allocated_size(data.dwFileAttributes)) {
    DWORD high = 0;
    DWORD low = ::GetCompressedFileSizeW(full.c_str(), &high);
    if (low != INVALID_FILE_SIZE || ::GetLastError() == NO_ERROR) allocated = (std::uint64_t{high} << 32) | low;
  }
  return windows_rules::size_on_disk(data.dwFileAttributes, nominal, allocated);
}

bool show_in_file_manager(const std::string& item, const std::string& folder) {
  wchar_t windows[MAX_PATH + 1];
  UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return false;
  std::string explorer =
      wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(windows), length)) + "\\explorer.exe";
  // "/select,<item>" opens the folder with the item selected; the scanned
  // folder itself is opened as it is. start_process quotes the argument.
  std::vector<std::string> args{item == folder ? folder : "/select," + item};
  common::ChildStreams streams{common::ChildStream::null(), common::ChildStream::null(), common::ChildStream::null()};
  std::uintptr_t process = 0;
  if (common::start_process(explorer, args, streams, process)) return false;
  ::CloseHandle(reinterpret_cast<HANDLE>(process));
  return true;
}

void keep_from_children(std::intptr_t socket) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace hsc::app
