// The one door to the operating system. The core of the program includes
// this header and never a system header; posix/ and windows/ each implement
// it once, and the build picks one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/console.h"
#include "common/paths.h"
#include "common/volume.h"

namespace hsc::platform {

// A path or argument in the platform's own form: raw bytes on POSIX; on
// Windows the UTF-16 text held as WTF-8, so that unpaired surrogates survive
// the round trip. What is shown to people is `to_text` of it.
using NativePath = std::string;

// Lossy UTF-8 text of a native string: every sequence that is not valid
// Unicode becomes U+FFFD.
std::string to_text(std::string_view native);

// True when the native string is valid Unicode text.
bool is_text(std::string_view native);

// The value of an environment variable, or nothing when it is not set.
std::optional<NativePath> environment_variable(const char* name);

// The canonical absolute path of an existing object, links followed.
std::optional<NativePath> final_path(const NativePath& path);

// The path in the form people know: Windows drops the extended-length prefix
// (\\?\D:\x becomes D:\x, \\?\UNC\host\share becomes \\host\share); POSIX has
// no such form, so there the path stays as it is.
NativePath plain_path(NativePath path);

using common::executable_path;
using common::is_folder;

// The parent path joined with one component, with one separator between them.
NativePath join_path(std::string_view parent, std::string_view name);

// The separator that `join_path` puts between components.
char path_separator();

// Failures that do not come from the operating system.
enum class FixedError {
  NotRegularFile = 1,   // a device, pipe or socket offered as a file to read
  UnexpectedEnd,        // a read that reached the end of the file too early
  NulInPath,            // a path holding a NUL character
  Replaced,             // a file that another took the place of while it was opened
};
std::error_code make_error(FixedError error);

// "{message} (os error {code})" for an error of the operating system; the
// fixed text for a `FixedError`.
std::string error_text(std::error_code error);

// Standard output and error, and the volume test, are shared with the
// front end.
using common::stderr_is_terminal;
using common::stdout_is_terminal;
using common::write_stderr;
using common::write_stdout;

// Processors this process may run on; 0 when unknown.
unsigned processor_count();

// Gives the calling thread a name that debuggers and `top` show.
void name_this_thread(const char* name);

// --- Folder listing -------------------------------------------------------

enum class EntryType : std::uint8_t {
  File,    // counted as a file
  Folder,  // counted and entered
  Skip,    // a link, a mount point, or data that is not here: neither counted nor entered
  Link,    // a symbolic link, listed only where links are asked for; never followed
  Mount,   // the root of another volume, listed only where links are asked for; never entered
};

struct FolderEntry {
  std::string_view name;  // native; valid until the next call on the reader
  EntryType type = EntryType::Skip;
  bool regular = false;            // a regular file (not a device, pipe or socket)
  std::uint64_t size_on_disk = 0;  // bytes the entry takes on its volume
  std::uint64_t length = 0;        // end-of-file size
  std::int64_t modified = 0;       // last write, seconds since 1970 UTC
  std::int64_t changed = 0;        // status change, nanoseconds since 1970 UTC; 0 where unknown
  std::uint64_t device = 0;        // with `file_id`, tells hard links apart; 0 where unknown
  std::uint64_t file_id = 0;
  std::uint32_t links = 1;
};

// A listed folder kept open so that its subfolders can be opened relative to
// it, without walking their whole paths again. The subfolders waiting to be
// read share it; the last one to let go closes it.
class HeldFolder;
using HeldFolderRef = std::shared_ptr<const HeldFolder>;

// Lists one folder at a time; a worker keeps one reader and reuses it.
class FolderReader {
 public:
  FolderReader();
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // Opens a folder for listing; an error means it cannot be listed. A folder
  // that exists and is empty opens fine and has no entries. With
  // `follow_link` false a link in place of the folder is refused.
  // `device` is the folder's own `FolderEntry::device` when the caller knows
  // it (0 otherwise), which spares a system call. `parent`, when given, is
  // the folder that holds this one, and `path` ends with this one's name.
  std::error_code open(const NativePath& path, bool follow_link, std::uint64_t device = 0,
                       const HeldFolderRef& parent = {});
  // The next entry that is a file or a folder: "." and "..", links, mount
  // points and entries that vanished are left out. False at the end of the
  // listing, or when it breaks off with an error.
  bool next(FolderEntry& entry);
  // Whether the listing so far is incomplete: it broke off, or an entry
  // that is still there could not be examined (a folder that may be listed
  // but not searched). The first such error; empty when nothing was lost.
  std::error_code error() const;
  void close();
  // Hands the open folder over once its listing is done, for its subfolders
  // to be opened relative to it; the reader is closed after. Null where the
  // platform has no use for it, or when the process holds as many folders
  // open as it can spare.
  HeldFolderRef hold();
  // Asks each entry itself for its facts where the listing's copy may lag
  // behind (Windows); what POSIX lists is exact already.
  void set_exact_metadata(bool exact);
  // Lists symbolic links and the roots of other volumes too (as Link and
  // Mount), for a caller that shows every entry; they are never entered.
  // Windows leaves them out either way.
  void set_list_links(bool list);

 private:
  struct State;
  State* state_;
};

// --- Reading files ----------------------------------------------------------

// One regular file open for reading, with others still free to read, write
// and delete it. Folders and special files are refused before they are
// opened for reading, since opening a device may have effects of its own.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::error_code open(std::string_view path);
  // The file's length when it was opened; POSIX learns it from the open
  // itself, without another system call.
  std::error_code opened_length(std::uint64_t& bytes);
  // The file's length as it is now.
  std::error_code length(std::uint64_t& bytes);
  // Reads from the current position; `got` 0 at the end of the file.
  std::error_code read(void* buffer, std::size_t size, std::size_t& got);
  // Reads exactly `size` bytes at `offset`; `FixedError::UnexpectedEnd` when
  // the file ends first.
  std::error_code read_exact_at(std::uint64_t offset, void* buffer, std::size_t size);

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t opened_length_ = 0;
};

// MD5 and SHA-1 from the platform's own cryptography.
enum class CryptoAlgorithm { Md5, Sha1 };
class CryptoDigest {
 public:
  explicit CryptoDigest(CryptoAlgorithm algorithm);
  ~CryptoDigest();
  CryptoDigest(const CryptoDigest&) = delete;
  CryptoDigest& operator=(const CryptoDigest&) = delete;
  void update(const void* data, std::size_t size);
  // The digest bytes: 16 for MD5, 20 for SHA-1.
  std::vector<std::uint8_t> finish();

 private:
  void* state_;
};

// Reads standard input; `got` 0 at its end.
std::error_code read_stdin(void* buffer, std::size_t size, std::size_t& got);

// The facts of the folder at `path` itself (a link to it is followed), in
// the form a listing gives them; `name` is left empty.
std::error_code folder_facts(const NativePath& path, FolderEntry& facts);

// --- Volumes --------------------------------------------------------------

// True when the path has no parent: the root of a volume.
bool is_volume_root(const NativePath& path);

struct VolumeSpace {
  std::uint64_t total = 0;
  // What is not in use. On POSIX every free block, so that total less free is
  // what df calls used (blocks kept back for the superuser are not in use);
  // on Windows the free space the caller may use.
  std::uint64_t free_to_caller = 0;
};
using common::is_remote_volume;

// The size of the volume that holds the path, and what the caller may still use.
std::optional<VolumeSpace> volume_space(const NativePath& path);

// --- Whole volumes -----------------------------------------------------------

// The bytes of a whole volume, for reading its file table directly.
class RawVolume {
 public:
  virtual ~RawVolume() = default;
  // Reads exactly `size` bytes at `offset`, both multiples of the sector
  // size; false when they cannot all be read.
  virtual bool read_at(std::uint64_t offset, void* buffer, std::size_t size) = 0;
};

// Where an NTFS volume keeps its file table.
struct NtfsLayout {
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t bytes_per_cluster = 0;
  std::uint32_t bytes_per_record = 0;
  std::uint64_t table_offset = 0;  // bytes from the start of the volume
  std::uint64_t volume_bytes = 0;  // the volume's clusters, in bytes
};

// Why a volume could not be opened whole.
enum class WholeVolume : std::uint8_t {
  Opened,
  NotHere,     // this system reads no volume whole
  NotLocal,    // not a local drive
  NotNtfs,     // another file system
  NotAllowed,  // the process may not (on Windows, one not elevated)
  NoLayout,    // the volume would not say where its table is
};

// Opens the volume whose root `path` is for reading it whole: only a local
// NTFS volume, and only when the process may (on Windows, an elevated one).
// Null otherwise, with `why` saying why, and always on POSIX, where volumes
// are walked.
std::unique_ptr<RawVolume> open_ntfs_volume(const NativePath& path, NtfsLayout& layout, WholeVolume& why);

// Ends the process at once with the status, without running destructors.
[[noreturn]] void exit_now(int status);

}  // namespace hsc::platform
