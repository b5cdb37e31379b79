// What an action is bound to: the scan that was shown. The scanned folder
// is opened when the scan starts and held from then on, so every item is
// reached from the very folder that was scanned, and the folder's path must
// still lead to it; the moment the scan started tells an item that changed
// since (its status-change or modified time is later) from one the scan saw.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "frontend/act/descend.h"

namespace hsc::app {

// A moment on the clock of file times.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t ns = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

struct ScanBinding {
  std::string folder;  // as the scan was given it
  ScanRoot root;       // opened when the scan started
  FileTime started;    // read just before the scan started
};

// Opens the folder and reads the clock, before the scan starts.
std::error_code bind_scan(const std::string& folder, ScanBinding& binding);

// Why the scanned folder may not be acted in now; empty when it may: its
// path must still lead to the folder that was scanned, and that folder must
// still be in place.
std::string check_scanned_folder(const ScanBinding& binding);

// The times the window's own actions left on what they changed (a folder
// an item was taken from or put back into, an item put back), so that an
// item changed only by them is still the one the scan saw.
class OwnChanges {
 public:
  // Reads the facts of the handle now and records its times as ours.
  void note(const Handle& handle);
  void note(const EntryFacts& facts);
  // Why `now` is not what the scan saw, as far as its times tell; empty when
  // it is: nothing changed it since the scan started, or only our own
  // actions did.
  std::string check(const ScanBinding& binding, const EntryFacts& now) const;
  // Why `now` is not the very object the scan saw, known by its `device`,
  // `file_id` and status-change time `changed_ns` (nanoseconds since 1970);
  // empty when it is, or when only our own actions changed it since.
  std::string check_identity(std::uint64_t device, std::uint64_t file_id, std::int64_t changed_ns,
                             const EntryFacts& now) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<FileTime, FileTime>> left_;  // changed, modified
};

extern const char* const SCANNED_FOLDER_REPLACED;
extern const char* const CHANGED_SINCE_SCAN;

}  // namespace hsc::app
