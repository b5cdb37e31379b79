/*
 * Writes to the standard streams, tells whether they are terminals, and tells whether a path lies
 * on a remote volume. Writing and the terminal test both start from std_handle and is_console: a
 * console gets UTF-16 through WriteConsoleW, while a file or pipe gets the bytes unchanged. A
 * write ends at its first failure and reports nothing to the caller.
 */
#include <algorithm>

#include "common/console.h"
#include "common/text.h"
#include "common/volume.h"
#include "common/windows/win32.h"

namespace hsc::common {
namespace {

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
      // At most 16384 units go out at a time; the loop advances by the count written, so a short
      // write is continued.
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 14));
      if (!::WriteConsoleW(h, data, chunk, &written, nullptr) || written == 0) return;
      data += written;
      left -= written;
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so a longer view goes out in pieces of at most 2^30 bytes.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

bool is_terminal(DWORD which) {
  HANDLE h = std_handle(which);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (is_console(h)) return true;
  if (::GetFileType(h) != FILE_TYPE_PIPE) return false;
  // MSYS and Cygwin terminals attach through pipes with telling names.
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, info, sizeof buffer)) return false;
  // FileNameLength counts bytes and the name has no terminator, so the length is converted and
  // passed along.
  std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  std::size_t slash = name.rfind(L'\\');
  std::wstring last = slash == std::wstring::npos ? name : name.substr(slash + 1);
  // A name such as msys-0123-pty0-to-master passes; the prefix or -pty alone is not enough.
  bool prefix = last.rfind(L"msys-", 0) == 0 || last.rfind(L"cygwin-", 0) == 0;
  return prefix && last.find(L"-pty") != std::wstring::npos;
}

}  // namespace

void write_stdout(std::string_view bytes) { write_handle(STD_OUTPUT_HANDLE, bytes); }
void write_stderr(std::string_view bytes) { write_handle(STD_ERROR_HANDLE, bytes); }

bool stdout_is_terminal() { return is_terminal(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() { return is_terminal(STD_ERROR_HANDLE); }

bool is_remote_volume(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  std::wstring full = long_form(path);
  // The tests below look for backslashes only, and long_form returns short paths with their
  // slashes as they were.
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  // A share, by name or in the extended-length form; not the device forms
  // \\?\C:\ and \\.\.
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
  if (full.rfind(L"\\\\", 0) == 0 && full.rfind(L"\\\\?\\", 0) != 0 && full.rfind(L"\\\\.\\", 0) != 0) {
    return true;
  }
  wchar_t root[MAX_PATH + 1];
  // The drive type belongs to a volume's root, so a folder where another volume is mounted is
  // judged by that volume.
  if (!::GetVolumePathNameW(full.c_str(), root, MAX_PATH + 1)) return false;
  return ::GetDriveTypeW(root) == DRIVE_REMOTE;
}

}  // namespace hsc::common
