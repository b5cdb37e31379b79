/*
 * Gives the window its system services: random bytes, private temporary files, sizes on disk, and
 * opening files and folders through the shell. The functions share no state and report failure by
 * their return value, except remove_file and keep_from_children, which ignore it.
 */
#include "frontend/platform/window_system.h"

// windows.h first: the other system headers need it.
#include "common/windows/win32.h"

#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "common/text.h"
#include "common/windows_sizes.h"

namespace hsc::app {

bool random_bytes(void* out, std::size_t size) {
  // No algorithm handle is needed with the system-preferred flag; a status of zero or more is
  // success.
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

std::optional<std::string> private_folder() {
  // The user's own temporary folder (under the profile), which other users
  // cannot read.
  wchar_t buffer[MAX_PATH + 2];
  DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  // A result above MAX_PATH + 1 is the size needed, not a length written.
  if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
  std::string folder = wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder.push_back('\\');
  return folder;
}

bool create_private_file(const std::string& path, std::string_view bytes) {
  // CREATE_NEW refuses a name that already exists, so a file or link placed there earlier is never
  // written through.
  HANDLE h = ::CreateFileW(common::long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD written = 0;
    ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written > 0;
    if (ok) bytes.remove_prefix(written);
  }
  // CloseHandle stands first so that it runs even after a failed write; the incomplete file is
  // then deleted.
  ok = ::CloseHandle(h) && ok;
  if (!ok) ::DeleteFileW(common::long_form(path).c_str());
  return ok;
}

void remove_file(const std::string& path) { ::DeleteFileW(common::long_form(path).c_str()); }

bool open_in_browser(const std::string& path) {
  std::wstring wide = common::wide(path);
  auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32, not as a real handle.
  return result > 32;
}

std::optional<std::uint64_t> size_on_disk(const std::string& path) {
  // The system call would stop at an embedded NUL and measure a different file.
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
    // INVALID_FILE_SIZE is also a possible low half, as in a size of 0x1FFFFFFFF, so the last
    // error decides. On failure allocated stays empty.
    if (low != INVALID_FILE_SIZE || ::GetLastError() == NO_ERROR) allocated = (std::uint64_t{high} << 32) | low;
  }
  return windows_rules::size_on_disk(data.dwFileAttributes, nominal, allocated);
}

bool show_in_file_manager(const std::string& item, const std::string& folder) {
  // The shell is asked directly: no command line for Explorer to parse, so
  // no name can be taken for a switch or split at a comma.
  auto shell_form = [](const std::string& path) {
    // The shell is given ordinary paths: "\\?\UNC\server\share" becomes "\\server\share", and
    // "\\?\C:\a" becomes "C:\a".
    std::wstring w = common::wide(path);
    if (w.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + w.substr(8);
    if (w.starts_with(L"\\\\?\\")) return w.substr(4);
    return w;
  };
  // This may fail when the thread already uses another COM mode; the work goes on, but only a
  // successful call is paired with CoUninitialize.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool shown = false;
  std::string open = folder;
  if (item != folder) {
    // The folder opened with the item selected, or else its folder.
    if (PIDLIST_ABSOLUTE list = ::ILCreateFromPathW(shell_form(item).c_str())) {
      // With no children listed, the shell opens the parent and selects the item itself.
      shown = SUCCEEDED(::SHOpenFolderAndSelectItems(list, 0, nullptr, 0));
      ::ILFree(list);
    }
    std::size_t cut = item.find_last_of("\\/");
    if (cut != std::string::npos) open = item.substr(0, cut);
  }
  if (!shown) {
    std::wstring target = shell_form(open);
    shown = reinterpret_cast<INT_PTR>(
                ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return shown;
}

// A child started with handle inheritance would otherwise hold the socket open after we close it.
void keep_from_children(std::intptr_t socket) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace hsc::app
