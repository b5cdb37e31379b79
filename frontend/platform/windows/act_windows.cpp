// Windows has no "open relative to a folder handle" in its documented API,
// so each level is opened by the final path of the handle above it (what the
// system says that handle is now, not a path kept from before) joined with
// one name, with FILE_FLAG_OPEN_REPARSE_POINT so that a junction or a
// symbolic link put in an item's place is opened as itself and refused.
#include "frontend/platform/act.h"

// windows.h first: shellapi.h needs it.
#include "common/windows/win32.h"

#include <shellapi.h>

#include <vector>

#include "common/text.h"

namespace hsc::app {
namespace {

// Maps the Win32 codes that have a portable meaning to std::errc values; other codes keep their
// number in the system category. It reads the thread's last error, so it has to run before another
// API call can overwrite that value.
std::error_code last_error() {
  DWORD e = ::GetLastError();
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_NOT_SAME_DEVICE: return std::make_error_code(std::errc::cross_device_link);
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
    default: return {static_cast<int>(e), std::system_category()};
  }
}

// Borrows the raw handle for an API call; ownership stays with `h`, so the result must not be
// closed.
HANDLE h_of(const Handle& h) { return reinterpret_cast<HANDLE>(h.native()); }

// Accepts a single path component only. A backslash or slash would reach below or beside the
// parent, ".." above it, and a colon would name a drive or an alternate data stream, as in
// "a.txt:x".
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

using common::wide;

// wchar_t is 16 bits wide on Windows, which is what allows the cast to char16_t. WTF-8 can carry
// the unpaired surrogates that NTFS names may hold and strict UTF-8 cannot.
std::string narrow(const std::wstring& w) {
  return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// What the system says an open handle is now, in the \\?\ form.
bool final_path(const Handle& h, std::wstring& out) {
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h_of(h), buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    // On success the call returns the length without the terminating null, so it is below the
    // buffer size. Otherwise it returns the size it needs, and the loop asks again, since a rename
    // in between can make the path longer still.
    if (n < buffer.size()) {
      out.assign(buffer.data(), n);
      return true;
    }
    buffer.resize(n + 1);
  }
}

// Every access by name below a folder handle builds its path here. The parent's path is asked for
// anew on each call, so a parent that was renamed since it was opened is still found.
std::error_code child_path(const Handle& parent, std::string_view name, std::wstring& out) {
  if (!plain_name(name)) return std::make_error_code(std::errc::invalid_argument);
  if (!final_path(parent, out)) return last_error();
  // The final path of a volume's top folder already ends with a backslash, as in \\?\C:\, while a
  // deeper folder's does not.
  if (out.empty() || out.back() != L'\\') out.push_back(L'\\');
  out += wide(name);
  return {};
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. Sharing read, write
// and delete keeps this handle from blocking other programs that use the item. `out` is assigned
// only on success.
std::error_code open_no_follow(const std::wstring& path, DWORD access, Handle& out) {
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  out = Handle(reinterpret_cast<std::intptr_t>(h));
  return {};
}

// A time in 100 ns units since 1601 as seconds and nanoseconds since 1970.
void set_time(std::uint64_t ticks, std::int64_t& seconds, std::uint32_t& ns) {
  constexpr std::uint64_t EPOCH = 116444736000000000ull;
  // A time before 1970 becomes zero, since the unsigned subtraction would wrap. For example, EPOCH
  // + 12345678 ticks gives 1 second and a remainder of 2345678 ticks, which is 234567800 ns.
  seconds = ticks < EPOCH ? 0 : static_cast<std::int64_t>((ticks - EPOCH) / 10000000);
  ns = ticks < EPOCH ? 0 : static_cast<std::uint32_t>((ticks - EPOCH) % 10000000 * 100);
}

EntryFacts facts_of(const BY_HANDLE_FILE_INFORMATION& info) {
  EntryFacts f;
  // The reparse test has to come first: a junction or a folder's symbolic link carries the
  // directory attribute too and would otherwise pass as a folder to descend into.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    f.kind = EntryKind::Link;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    f.kind = EntryKind::Folder;
  } else {
    f.kind = EntryKind::File;
  }
  // Sizes and file indexes arrive as two 32-bit halves; the high one is widened before the shift
  // so no bits are lost. High 1 and low 5 give 4294967301.
  f.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // The logical size stands in for the allocation, so a compressed or sparse file counts in full
  // here.
  f.disk_size = f.size;
  f.device = info.dwVolumeSerialNumber;
  f.file_id = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  f.links = info.nNumberOfLinks;
  std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  set_time(ticks, f.modified, f.modified_ns);
  // Without the change time, the last write stands for it.
  f.changed = f.modified;
  f.changed_ns = f.modified_ns;
  return f;
}

}  // namespace

// -1 marks an empty handle and has the same value as INVALID_HANDLE_VALUE. Setting it after
// closing makes a second reset harmless.
void Handle::reset() {
  if (native_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = -1;
}

// Unlike open_no_follow, this leaves out FILE_FLAG_OPEN_REPARSE_POINT, so a root given as a link
// or junction opens the folder it leads to. The levels below it go through open_subfolder, which
// refuses links.
std::error_code open_root_folder(const std::string& path, Handle& folder) {
  HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  folder = Handle(reinterpret_cast<std::intptr_t>(h));
  return {};
}

// The copy has the same access rights, is not inherited by child processes, and must be closed
// separately from `handle`.
std::error_code duplicate_handle(const Handle& handle, Handle& copy) {
  HANDLE out = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h_of(handle), ::GetCurrentProcess(), &out, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return last_error();
  }
  copy = Handle(reinterpret_cast<std::intptr_t>(out));
  return {};
}

char path_separator() { return '\\'; }

// Two queries are needed because the first structure has no change time. If the second fails, the
// call still succeeds and `changed` keeps the last write time that facts_of put there.
std::error_code handle_facts(const Handle& handle, EntryFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h_of(handle), &info)) return last_error();
  facts = facts_of(info);
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(h_of(handle), FileBasicInfo, &basic, sizeof basic)) {
    set_time(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart), facts.changed, facts.changed_ns);
  }
  return {};
}

// The kind is read from the opened handle rather than looked up by name beforehand, so the object
// checked is the very one handed out. `folder` is left as it was on any error.
std::error_code open_subfolder(const Handle& parent, std::string_view name, Handle& folder) {
  std::wstring path;
  if (std::error_code e = child_path(parent, name, path)) return e;
  Handle h;
  if (std::error_code e = open_no_follow(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, h)) return e;
  EntryFacts f;
  if (std::error_code e = handle_facts(h, f)) return e;
  if (f.kind != EntryKind::Folder) return std::make_error_code(std::errc::not_a_directory);
  folder = std::move(h);
  return {};
}

// Asks only for attribute access, so the contents need not be readable. For a link, the facts
// describe the link itself.
std::error_code entry_facts(const Handle& parent, std::string_view name, EntryFacts& facts) {
  std::wstring path;
  if (std::error_code e = child_path(parent, name, path)) return e;
  Handle h;
  if (std::error_code e = open_no_follow(path, FILE_READ_ATTRIBUTES, h)) return e;
  return handle_facts(h, facts);
}

// Folders and links are refused with invalid_argument. `facts` may be null; when given, it
// describes the same open object that `file` then reads from.
std::error_code open_file(const Handle& parent, std::string_view name, Handle& file, EntryFacts* facts) {
  std::wstring path;
  if (std::error_code e = child_path(parent, name, path)) return e;
  Handle h;
  if (std::error_code e = open_no_follow(path, GENERIC_READ, h)) return e;
  EntryFacts f;
  if (std::error_code e = handle_facts(h, f)) return e;
  if (f.kind != EntryKind::File) return std::make_error_code(std::errc::invalid_argument);
  if (facts != nullptr) *facts = f;
  file = std::move(h);
  return {};
}

// Reads at an explicit offset, which OVERLAPPED takes in two halves: 4294967301 becomes OffsetHigh
// 1 and Offset 5. `got` may be less than `size`, so a caller that needs it all must loop; success
// with `got` at 0 for a nonzero `size` means the end of the file.
std::error_code read_at(const Handle& file, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  // ReadFile takes a 32-bit count, so one call is capped at 1 GiB instead of letting a larger
  // `size` be truncated by the cast.
  DWORD want = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
  if (!::ReadFile(h_of(file), buffer, want, &n, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      got = 0;
      return {};
    }
    return last_error();
  }
  got = n;
  return {};
}

// Makes the path absolute by its text alone, without following links, and returns an empty string
// when that fails or nothing exists there. It does not test that the item is a folder.
std::string resolved_folder(const std::string& path) {
  std::wstring w = wide(path);
  // With no buffer the call returns the length including the terminating null, and the second call
  // returns it without: for C:\data, 8 and then 7. The resize drops the spare character.
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (::GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return narrow(full);
}

// Reports the space available to the calling user, which a disk quota can make smaller than the
// volume's free space. The last argument has no effect here.
std::error_code free_space(const Handle& folder, std::uint64_t& bytes, bool) {
  std::wstring path;
  if (!final_path(folder, path)) return last_error();
  ULARGE_INTEGER free_to_caller;
  if (!::GetDiskFreeSpaceExW(path.c_str(), &free_to_caller, nullptr, nullptr)) return last_error();
  bytes = free_to_caller.QuadPart;
  return {};
}

std::error_code remove_entry(const Handle& parent, std::string_view name) {
  std::wstring path;
  if (std::error_code e = child_path(parent, name, path)) return e;
  Handle h;
  if (std::error_code e = open_no_follow(path, FILE_READ_ATTRIBUTES, h)) return e;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h_of(h), &info)) return last_error();
  // The handle must be closed before the removal: a deleted item can keep its name until the last
  // handle to it is closed.
  h.reset();
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A real folder is refused even when empty; remove_empty_folder is the call for those.
  if (folder && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return std::make_error_code(std::errc::is_a_directory);
  }
  // A junction or a folder's symbolic link is removed as itself, never
  // what it points to.
  if (folder ? !::RemoveDirectoryW(path.c_str()) : !::DeleteFileW(path.c_str())) return last_error();
  return {};
}

// No listing is made first: RemoveDirectoryW itself refuses a folder that has entries, so one
// added at the last moment is not lost. That code is translated here because last_error has no
// case for it.
std::error_code remove_empty_folder(const Handle& parent, std::string_view name) {
  std::wstring path;
  if (std::error_code e = child_path(parent, name, path)) return e;
  if (!::RemoveDirectoryW(path.c_str())) {
    if (::GetLastError() == ERROR_DIR_NOT_EMPTY) return std::make_error_code(std::errc::directory_not_empty);
    return last_error();
  }
  return {};
}

// `names` is cleared first, and after an error midway it holds the entries read until then, so the
// result has to be checked before the list is taken as complete.
std::error_code list_names(const Handle& folder, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern;
  if (!final_path(folder, pattern)) return last_error();
  if (pattern.empty() || pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A volume's top folder has no "." or ".." entries, so when it is empty the search matches
    // nothing. That is an empty list, not a failure.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return last_error();
  }
  std::error_code e;
  do {
    std::wstring_view entry = found.cFileName;
    if (entry != L"." && entry != L"..") names.push_back(narrow(std::wstring(entry)));
  } while (::FindNextFileW(find, &found));
  // FindNextFileW returns zero both at the end and on failure; only the last error tells them
  // apart. It is read before FindClose, which could overwrite it.
  if (::GetLastError() != ERROR_NO_MORE_FILES) e = last_error();
  ::FindClose(find);
  return e;
}

// Goes through set_time like the file times do, so the result can be compared directly with the
// times in EntryFacts.
void file_clock_now(std::int64_t& seconds, std::uint32_t& ns) {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  set_time((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime, seconds, ns);
}

// Turns `name` into a hard link to `kept`. The link is first made under a temporary name in the
// same folder and then renamed over `name`, so a failure to create it leaves the existing file in
// place.
std::error_code replace_with_link(const Handle& kept, const Handle&, std::string_view, const Handle& parent,
                                  std::string_view name, const EntryFacts& expected) {
  EntryFacts now, kept_facts;
  if (std::error_code e = entry_facts(parent, name, now)) return e;
  if (std::error_code e = handle_facts(kept, kept_facts)) return e;
  // A file that is no longer the one the caller examined is left alone, and the "try again" code
  // tells this apart from a real failure.
  if (now.file_id != expected.file_id || now.size != expected.size || now.modified != expected.modified) {
    return std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  // A hard link cannot span volumes, so this is settled before anything is created.
  if (now.device != kept_facts.device) return std::make_error_code(std::errc::cross_device_link);
  std::wstring target, kept_path, temporary;
  if (std::error_code e = child_path(parent, name, target)) return e;
  if (!final_path(kept, kept_path)) return last_error();
  // The process id keeps two running processes from choosing the same name: process 1234 uses
  // ".hsc-link-1234". If the name already exists, CreateHardLinkW fails rather than replacing it.
  if (std::error_code e = child_path(parent, ".hsc-link-" + std::to_string(::GetCurrentProcessId()), temporary)) {
    return e;
  }
  if (!::CreateHardLinkW(temporary.c_str(), kept_path.c_str(), nullptr)) return last_error();
  if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // The error is saved before the temporary link is deleted, since DeleteFileW may change the
    // last error.
    std::error_code e = last_error();
    ::DeleteFileW(temporary.c_str());
    return e;
  }
  return {};
}

std::error_code replace_with_clone(const Handle&, const Handle&, std::string_view, const EntryFacts&) {
  // Block cloning exists on ReFS only; not offered here.
  return std::make_error_code(std::errc::operation_not_supported);
}

// Empty because the shell keeps the Recycle Bin's state. It must still be a complete type before
// the destructor below, where the owned Impl is destroyed.
struct Trash::Impl {};

Trash::Trash() : impl_(std::make_unique<Impl>()) {}
Trash::~Trash() = default;

std::error_code Trash::move_in(const Handle& parent, std::string_view name, const std::string&, TrashedItem& item) {
  std::wstring path;
  if (std::error_code e = child_path(parent, name, path)) return e;
  EntryFacts moved;
  // The facts are taken before the shell call, because afterwards the name no longer leads to the
  // item.
  if (std::error_code e = entry_facts(parent, name, moved)) return e;
  // The Recycle Bin through the shell, with no window of its own.
  path.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  // pFrom is a list of strings ended by an extra null. The null pushed above ends the path, and
  // the one c_str() supplies ends the list.
  op.pFrom = path.c_str();
  op.fFlags = FOF_ALLOWUNDO | FOF_NO_UI | FOF_WANTNUKEWARNING;
  // The call can return zero although the operation was aborted, so the flag is tested as well.
  // Either case is reported as cross_device_link, whatever the shell's own code was, and `item` is
  // left unfilled.
  if (::SHFileOperationW(&op) != 0 || op.fAnyOperationsAborted) {
    return std::make_error_code(std::errc::cross_device_link);
  }
  item.location = "Recycle Bin";
  item.stored_name.assign(name);
  item.device = 0;
  item.moved = moved;
  return {};
}

std::error_code Trash::put_back(const TrashedItem&, const Handle&, std::string_view) {
  // Restoring is left to the Recycle Bin itself, which knows its items by
  // names of its own: nothing here could check the object it would restore.
  return std::make_error_code(std::errc::operation_not_supported);
}

}  // namespace hsc::app
