// Acting on the user's files: one narrow call per operation, each on a
// parent folder that was reached one name at a time without following links,
// and a name in it. No call here takes a path of the item it acts on, so a
// folder swapped for a link after the scan cannot redirect an action.
// posix/ and windows/ implement it; the build picks one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hsc::app {

// An open folder or file; closed when dropped.
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::intptr_t native) : native_(native) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : native_(other.native_) { other.native_ = -1; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      native_ = other.native_;
      other.native_ = -1;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool is_open() const { return native_ != -1; }
  std::intptr_t native() const { return native_; }
  void reset();

 private:
  std::intptr_t native_ = -1;
};

enum class EntryKind { File, Folder, Link, Other };

struct EntryFacts {
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;       // bytes
  std::uint64_t disk_size = 0;  // bytes the file system allocated
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  std::uint64_t links = 1;
  std::int64_t modified = 0;     // seconds since 1970 (0 before)
  std::uint32_t modified_ns = 0;
  // When its status last changed (ctime; ChangeTime on Windows): no one can
  // set it back, so it tells whether anything happened to it since a moment.
  std::int64_t changed = 0;
  std::uint32_t changed_ns = 0;
};

// The folder the user chose (this one path is followed as the scan followed it).
std::error_code open_root_folder(const std::string& path, Handle& folder);
// A folder inside `parent`; a link, or anything but a folder, is refused.
std::error_code open_subfolder(const Handle& parent, std::string_view name, Handle& folder);
// A second handle on the same open folder or file.
std::error_code duplicate_handle(const Handle& handle, Handle& copy);
// The separator of the paths the walk gives: '/' or '\\'.
char path_separator();
// Facts of an open folder or file.
std::error_code handle_facts(const Handle& handle, EntryFacts& facts);
// Facts of an entry, not following a link.
std::error_code entry_facts(const Handle& parent, std::string_view name, EntryFacts& facts);
// A regular file opened for reading; a link is refused. Its facts in
// `facts` when given.
std::error_code open_file(const Handle& parent, std::string_view name, Handle& file, EntryFacts* facts = nullptr);
// Reads up to `size` bytes at `offset`; `got` is 0 at the end.
std::error_code read_at(const Handle& file, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got);

// The absolute form of a folder path as the system resolves it; empty when
// it cannot be resolved.
std::string resolved_folder(const std::string& path);

// Bytes free on the volume of an open folder; with `settle`, after the file
// system has counted what it freed (which may wait for everything written
// to the volume, by anyone, to reach the disk).
std::error_code free_space(const Handle& folder, std::uint64_t& bytes, bool settle);

// Deletes for good an entry that is not a folder (a link goes, never what
// it points to); errc::is_a_directory for a folder.
std::error_code remove_entry(const Handle& parent, std::string_view name);
// Deletes an empty folder; errc::directory_not_empty when it holds anything.
std::error_code remove_empty_folder(const Handle& parent, std::string_view name);
// The names in an open folder, "." and ".." left out, read from its start
// through a reading position of their own.
std::error_code list_names(const Handle& folder, std::vector<std::string>& names);

// Now, on the clock the file systems stamp their times with: a change made
// after this returns is stamped at this time or later (it may wait for one
// tick of the system's clock).
void file_clock_now(std::int64_t& seconds, std::uint32_t& ns);

// Replaces the file `name` with a hard link to the open file `kept` (which
// `kept_parent`/`kept_name` names): a link to a temporary name beside it,
// checked to be `kept`, then renamed over it, so a failure leaves the file
// as it was. `expected` is the file that must still stand at `name`.
std::error_code replace_with_link(const Handle& kept, const Handle& kept_parent, std::string_view kept_name,
                                  const Handle& parent, std::string_view name, const EntryFacts& expected);

// Makes the file `name` share the blocks of the open file `kept`, the
// kernel comparing the bytes as it does; errc::operation_not_supported
// when the file system cannot.
std::error_code replace_with_clone(const Handle& kept, const Handle& parent, std::string_view name,
                                   const EntryFacts& expected);

// Where an item went in the trash, enough to list it and put it back.
struct TrashedItem {
  std::string location;     // the trash folder, as shown
  std::string stored_name;  // its name in the trash
  std::uint64_t device = 0;  // of the folder it was in: which trash holds it
  // What was moved, as it stood in the trash: its kind, device, file id and
  // change time tell it from anything put under its name there since (a
  // file id alone may be given again to a new file).
  EntryFacts moved;
};

// The system's trash: the freedesktop.org layout on Linux, the Recycle Bin
// on Windows. One per run: it keeps the trash folders it has opened.
class Trash {
 public:
  Trash();
  ~Trash();
  Trash(const Trash&) = delete;
  Trash& operator=(const Trash&) = delete;

  // Moves `name` from `parent` into the trash of its volume, never copying
  // it: errc::cross_device_link when that volume has no usable trash.
  // `absolute_path` is where the item stands, recorded for putting it back.
  std::error_code move_in(const Handle& parent, std::string_view name, const std::string& absolute_path,
                          TrashedItem& item);
  // Puts a trashed item back as `name` in `parent`; errc::file_exists when
  // that name is taken again, errc::identifier_removed (nothing moved) when
  // its name in the trash holds another object than the one trashed, or
  // the same one changed since.
  std::error_code put_back(const TrashedItem& item, const Handle& parent, std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hsc::app
