// The store of saved scans: one gzip-compressed export per scan in the
// user's data folder, named by folder and time, the last few of each folder
// kept. A file that cannot be read is passed over with a message naming it;
// it never hides the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/model/export_format.h"

namespace hsc::app {

constexpr unsigned KEEP_DEFAULT = 50;
// zlib's level for saved scans: the size at 6 is within a few per cent of
// 9's, at a fraction of the time.
constexpr int SAVE_LEVEL = 6;

struct SavedScan {
  std::string name;  // the file's name in the store
  std::string path;
  ScanFacts facts;
};

// The file name of a scan of `folder` made at `time_ms`: the folder's last
// components made safe for any file system, a digest of the whole folder
// (two folders never share a name), and the time in UTC to the millisecond:
// "home-ann-photos_5f1c2a9e_20240501-140309.123.json.gz".
std::string scan_file_name(std::string_view folder, std::int64_t time_ms);

class ScanStore {
 public:
  // `folder` ends with its separator.
  explicit ScanStore(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }

  // Every saved scan, the newest first. Each file that cannot be read adds
  // a message naming it to `problems`.
  std::vector<SavedScan> list(std::vector<std::string>& problems) const;

  // Saves the scan of `folder` (the root's name in the file), made at
  // `time_ms`, then removes the oldest scans of the same folder beyond
  // `keep`. Gives the new file's name, or nothing with `error` set; a failed
  // save removes nothing.
  std::optional<std::string> save(const HeldTree& tree, const std::string& folder, std::int64_t time_ms,
                                  unsigned keep, std::string& error, std::vector<std::string>& problems);
  // As `save`, unless the folder's latest saved scan holds the very same
  // entries: then nothing is written, and that scan's name is given.
  std::optional<std::string> save_if_changed(const HeldTree& tree, const std::string& folder, std::int64_t time_ms,
                                             unsigned keep, std::string& error, std::vector<std::string>& problems);

 private:
  std::string folder_;
};

// The scans of one folder in a list, newest first.
std::vector<SavedScan> scans_of(const std::vector<SavedScan>& all, std::string_view folder);

// The scan a selector names: its number in the whole list ("1" the newest)
// or the beginning of its time as listed ("2024-05-01", "2024-05-01 14:03",
// "2024-05-01T14:03"), the newest of those that match. Nothing when none.
std::optional<SavedScan> select_saved(const std::vector<SavedScan>& all, std::string_view selector);

// True when the selector has the form of a number or a time, as opposed to
// a path.
bool looks_like_selector(std::string_view selector);

// Reads a whole saved scan or export file.
std::optional<LoadedScan> load_scan_file(const std::string& path, std::string& error);

}  // namespace hsc::app
