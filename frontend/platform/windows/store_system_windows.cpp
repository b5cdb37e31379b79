/*
 * Finds or makes the per-user folder for saved scans, and lists, reads, replaces and deletes the
 * files in it, with helpers for paths and clock times. Paths come in as byte strings and go
 * through common::long_form before they reach a file call; names from the system come back through
 * text_of. Folder arguments are joined to names as they are, so they must end in a separator, as
 * the result of scans_folder does. No state is kept between calls.
 */
#include "frontend/platform/store_system.h"

// windows.h first: the other system headers need it.
#include "common/windows/win32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/text.h"
#include "frontend/platform/window_system.h"

namespace hsc::app {
namespace {

std::string text_of(const wchar_t* wide, std::size_t length) {
  return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide), length));
}

// An existing name counts as success, so later runs pass. Only the last component is made, which
// is why scans_folder makes the parent first.
bool make_folder(const std::string& path) {
  return ::CreateDirectoryW(common::long_form(path).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Closing by hand lets the caller see a failure; the handle is then marked invalid so that the
  // destructor does not close it again.
  bool close() {
    bool ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::optional<std::string> scans_folder(std::string& error) {
  wchar_t buffer[32768];
  DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
  // Zero means unset or empty; a result of the buffer's size or more is the length needed, with
  // nothing usable in the buffer.
  if (length == 0 || length >= 32768) {
    error = "no folder for saved scans: LOCALAPPDATA is not set";
    return std::nullopt;
  }
  std::string folder = text_of(buffer, length);
  if (folder.back() != '\\' && folder.back() != '/') folder.push_back('\\');
  folder += "hoardscanner";
  if (!make_folder(folder) || !make_folder(folder + "\\scans")) {
    error = "cannot make " + folder + "\\scans: " + common::last_error().message();
    return std::nullopt;
  }
  return folder + "\\scans\\";
}

// A folder that cannot be listed gives an empty list, the same as one without files.
std::vector<std::string> list_file_names(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileExW(common::long_form(folder + "*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // In a do-while loop, continue goes to the condition, so FindNextFileW still advances.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    names.push_back(text_of(found.cFileName, std::char_traits<wchar_t>::length(found.cFileName)));
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return names;
}

// Reaching the limit is no error: the bytes are cut there. A caller that must notice a longer file
// asks for one byte more than it accepts. After a failed read, bytes holds what came before it.
std::error_code read_file(const std::string& path, std::string& bytes, std::size_t limit) {
  bytes.clear();
  Handle file(::CreateFileW(common::long_form(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return common::last_error();
  char buffer[1 << 16];
  while (bytes.size() < limit) {
    DWORD got = 0;
    // With a limit of 100000 the reads ask for 65536 and then at most 34464 bytes.
    DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - bytes.size()));
    if (!::ReadFile(file.get(), buffer, want, &got, nullptr)) return common::last_error();
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return {};
}

std::error_code write_file_whole(const std::string& folder, const std::string& name, std::string_view bytes,
                                 bool) {
  // The user's local application data is the user's alone already.
  std::optional<std::string> tail = random_hex(6);
  if (!tail) return std::make_error_code(std::errc::resource_unavailable_try_again);
  // The bytes go to a temporary name in the same folder and are renamed at the end, so a reader of
  // the final name never meets a half-written file.
  std::string temp = folder + "." + name + ".partial-" + *tail;
  std::wstring wide_temp = common::long_form(temp);
  Handle file(::CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return common::last_error();
  std::error_code failed;
  while (!bytes.empty() && !failed) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB.
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file.get(), bytes.data(), size, &written, nullptr) || written == 0) {
      failed = common::last_error();
      // A write of nothing may leave no error code; one is set here so that the loop ends and the
      // failure is reported.
      if (!failed) failed = std::make_error_code(std::errc::no_space_on_device);
    }
    bytes.remove_prefix(written);
  }
  if (!failed && !::FlushFileBuffers(file.get())) failed = common::last_error();
  // The close must come before the rename: the file was opened without sharing, so moving it while
  // open would fail.
  if (!file.close() && !failed) failed = common::last_error();
  if (!failed && !::MoveFileExW(wide_temp.c_str(), common::long_form(folder + name).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failed = common::last_error();
  }
  if (failed) ::DeleteFileW(wide_temp.c_str());
  return failed;
}

std::error_code delete_file(const std::string& path) {
  if (!::DeleteFileW(common::long_form(path).c_str())) return common::last_error();
  return {};
}

// The separator stays with the folder, so the two parts joined give the path again: "C:\a\b.txt"
// becomes "C:\a\" and "b.txt".
std::pair<std::string, std::string> split_path(const std::string& path) {
  std::size_t at = path.find_last_of("\\/");
  if (at == std::string::npos) {
    // "C:name" is a name in the drive's current folder.
    if (path.size() >= 2 && path[1] == ':') return {path.substr(0, 2), path.substr(2)};
    return {"", path};
  }
  return {path.substr(0, at + 1), path.substr(at + 1)};
}

std::string local_time_text(std::int64_t seconds) {
  // FILETIME counts 100 ns from 1601.
  ULARGE_INTEGER ticks;
  // Moves the start from 1970 to 1601 and then scales to ticks. A time just before 1601 wraps to a
  // huge value, which the conversion refuses, giving "?".
  ticks.QuadPart = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME utc_file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc, local;
  if (!::FileTimeToSystemTime(&utc_file, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return "?";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
                local.wMinute, local.wSecond);
  return text;
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace hsc::app
