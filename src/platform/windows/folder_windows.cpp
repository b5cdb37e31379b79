// Folder listing on Windows: one search handle per folder; entries are
// classified and sized by the rules in entry_rules.h.
#include "platform/windows/windows_common.h"

#include <cwchar>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/windows/entry_rules.h"

namespace hsc::platform {

// One listing in progress. `find` is valid only between a successful open() and close(), and
// `data` is overwritten by each fetch, so names are copied out of it.
struct FolderReader::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  bool pending = false;  // `data` holds an entry not yet handed out
  bool exact = false;
  // Keeps the first failure met while listing; close() leaves it alone, so it can be read after
  // next() has returned false.
  std::error_code error;
  WIN32_FIND_DATAW data;
  NativePath folder;
  NativePath name;
};

FolderReader::FolderReader() : state_(new State) {}

FolderReader::~FolderReader() {
  close();
  delete state_;
}

void FolderReader::set_exact_metadata(bool exact) { state_->exact = exact; }

// Has no effect here: next() leaves out links whatever the setting.
void FolderReader::set_list_links(bool) {}

// Starts a new listing on the same reader, dropping one still open. The `exact` setting carries
// over, and the unnamed parameters play no part here.
std::error_code FolderReader::open(const NativePath& path, bool, std::uint64_t, const HeldFolderRef&) {
  close();
  State& s = *state_;
  // join_path would turn an empty path into "\*", which lists the root of the current drive.
  if (path.empty()) return windows_error(ERROR_PATH_NOT_FOUND);
  if (has_nul(path)) return windows_error(ERROR_INVALID_NAME);
  s.folder = path;
  s.error.clear();
  std::wstring pattern = long_form(join_path(path, "*"));
  // Large fetches bring many entries per call into the search buffer.
  s.find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &s.data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (s.find == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // An ordinary folder at least matches "." and "..", but an empty drive root matches nothing.
    // `find` stays invalid, so next() returns false at once and no error is set.
    if (code == ERROR_FILE_NOT_FOUND) return {};  // no entries at all
    return windows_error(code);
  }
  // The search call has already fetched the first entry; without this mark next() would fetch over
  // it and lose it.
  s.pending = true;
  return {};
}

// May be called repeatedly, since the handle is reset to the invalid value. open(), hold(), the
// destructor and the end of a listing all come through here.
void FolderReader::close() {
  if (state_->find != INVALID_HANDLE_VALUE) ::FindClose(state_->find);
  state_->find = INVALID_HANDLE_VALUE;
  state_->pending = false;
}

// Listing goes by path here: a search handle is no folder to open names in.
HeldFolderRef FolderReader::hold() {
  close();
  return {};
}

// Hands out the next entry that is kept, passing over the rest. False means the end or a broken
// listing, and error() tells which.
bool FolderReader::next(FolderEntry& entry) {
  State& s = *state_;
  if (s.find == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    if (!s.pending && !::FindNextFileW(s.find, &s.data)) {
      // The end, or an error that breaks the listing off.
      DWORD code = ::GetLastError();
      // Running out of entries is the normal end. An earlier failure on a single entry is not
      // replaced by this one.
      if (code != ERROR_NO_MORE_FILES && !s.error) s.error = windows_error(code);
      close();
      return false;
    }
    s.pending = false;
    const WIN32_FIND_DATAW& d = s.data;
    const wchar_t* name = d.cFileName;
    // Drops just "." and ".."; checking for the terminator keeps names such as ".git" or "..x".
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    s.name = native(name, std::wcslen(name));
    DWORD attributes = d.dwFileAttributes;
    // Holds the reparse tag only if the entry has the reparse attribute, which classify_entry
    // checks before using it.
    DWORD tag = d.dwReserved0;
    std::uint64_t length = (std::uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow;
    FILETIME written = d.ftLastWriteTime;
    if (s.exact) {
      // The listing's sizes may lag behind files being written; ask the file.
      std::wstring full = long_form(join_path(s.folder, s.name));
      // Opens a link itself rather than its target, so that it can still be recognised and
      // skipped; folders need the backup flag to be opened at all.
      HANDLE h = ::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        bool ok = ::GetFileInformationByHandle(h, &info);
        FILE_ATTRIBUTE_TAG_INFO tag_info{};
        if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag_info, sizeof tag_info)) {
          tag = tag_info.ReparseTag;
        }
        // The error must be read before CloseHandle, which may overwrite it.
        if (!ok && !s.error) s.error = windows_error(::GetLastError());
        ::CloseHandle(h);
        if (!ok) continue;
        attributes = info.dwFileAttributes;
        length = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        written = info.ftLastWriteTime;
      } else {
        // Facts the listing already gave serve for an entry that may not be
        // opened; one that vanished is gone; any other failure leaves the
        // folder incomplete.
        DWORD code = ::GetLastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) {
          if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && !s.error) {
            s.error = windows_error(code);
          }
          continue;
        }
      }
    }
    EntryType type = windows_rules::classify_entry(attributes, tag);
    if (type == EntryType::Skip) continue;
    std::optional<std::uint64_t> allocated;
    if (windows_rules::wants_allocated_size(attributes)) {
      std::wstring full = wide(join_path(s.folder, s.name));
      DWORD high = 0;
      DWORD low = ::GetCompressedFileSizeW(full.c_str(), &high);
      // 0xFFFFFFFF is both the failure mark and a possible low half of a real size, so the last
      // error decides. After a failure `allocated` stays empty, and size_on_disk is told that no
      // figure is known.
      if (low != INVALID_FILE_SIZE || ::GetLastError() == NO_ERROR) allocated = (std::uint64_t{high} << 32) | low;
    }
    entry.name = s.name;
    entry.type = type;
    entry.regular = type == EntryType::File;
    entry.size_on_disk = windows_rules::size_on_disk(attributes, length, allocated);
    entry.length = length;
    entry.modified = unix_seconds(written);
    // No identity is filled in for listed entries, so hard links cannot be told apart from these
    // values; folder_facts reports the real ones.
    entry.device = 0;
    entry.file_id = 0;
    entry.links = 1;
    return true;
  }
}

std::error_code FolderReader::error() const { return state_->error; }

// Describes the path itself rather than something listed in it. Unlike next(), it opens without
// the reparse-point flag, so a link is followed to its target.
std::error_code folder_facts(const NativePath& path, FolderEntry& facts) {
  facts = {};
  std::wstring full = long_form(path);
  HANDLE h = ::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return windows_error(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = ::GetFileInformationByHandle(h, &info);
  // Saved now because closing the handle may change the last error.
  DWORD code = ok ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return windows_error(code);
  bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.type = folder ? EntryType::Folder : EntryType::File;
  facts.length = folder ? 0 : (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts.modified = unix_seconds(info.ftLastWriteTime);
  facts.device = info.dwVolumeSerialNumber;
  facts.file_id = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  facts.links = info.nNumberOfLinks;
  return {};
}

// Judges by the text alone, so the path need not exist. An empty path counts as a root too.
bool is_volume_root(const NativePath& path) {
  // No parent: a drive ("C:", "C:\"), a share ("\\server\share", with or
  // without its separator), the same in the extended-length form, or a
  // lone separator.
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  // The UNC form must be tested first, because it also begins with the shorter prefix; cutting
  // only that would leave "UNC\server\share", which no longer looks like a share.
  if (p.rfind("\\\\?\\UNC\\", 0) == 0) {
    p = "\\\\" + p.substr(8);
  } else if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) {
    p = p.substr(4);
  }
  std::size_t rest = 0;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    rest = 2;
  } else if (p.rfind("\\\\", 0) == 0) {
    std::size_t server_end = p.find('\\', 2);
    if (server_end == std::string::npos) return true;
    std::size_t share_end = p.find('\\', server_end + 1);
    // In "\\server\share\x" the server ends at 8 and the share at 14, leaving "\x", which is no
    // root; with "\\server\share\" only the separator is left, which is one.
    rest = share_end == std::string::npos ? p.size() : share_end;
  }
  std::string_view tail = std::string_view(p).substr(rest);
  return tail.find_first_not_of('\\') == std::string_view::npos;
}

std::optional<VolumeSpace> volume_space(const NativePath& path) {
  if (has_nul(path)) return std::nullopt;
  ULARGE_INTEGER free_to_caller, total, total_free;
  if (!::GetDiskFreeSpaceExW(wide(path).c_str(), &free_to_caller, &total, &total_free)) return std::nullopt;
  // With disk quotas in force both figures are those of the calling user, not of the whole volume.
  return VolumeSpace{total.QuadPart, free_to_caller.QuadPart};
}

}  // namespace hsc::platform
