// Reaching an item from the scanned folder down: every folder on the way
// opened by its one name, never following a link, never leaving the
// scanned folder's volume.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <system_error>
#include <vector>

#include "frontend/platform/act.h"

namespace hsc::app {

// Splits a path below the scanned folder into its names at `separator`;
// empty when a name is empty, "." or "..".
std::vector<std::string> split_relative(std::string_view relative, char separator);

// Opens the folder that holds the last of `names` (the scanned folder
// itself when there is one name). errc::not_a_directory when a folder on
// the way is no longer a folder (a link put in its place), errc::cross_device_link
// when it is on another volume than `device`.
std::error_code open_parent(const Handle& root, std::uint64_t device, const std::vector<std::string>& names,
                            Handle& parent);

// Folders one worker reached before, kept open for its next items. A folder
// is taken from here only after each name on the way down was looked at
// again and still stands for the very folder held (one look per level
// instead of an open), so a folder swapped for a link or moved away since is
// never used: as sure as opening every folder again, at a third of the cost.
class FolderCache {
 public:
  // `root` is the scanned folder, on volume `device`; `capacity` folders at
  // most stay open.
  FolderCache(const Handle& root, std::uint64_t device, std::size_t capacity = 48);
  // As open_parent; the folder is shared with the cache.
  std::error_code open_parent(const std::vector<std::string>& names, std::shared_ptr<const Handle>& parent);

 private:
  struct Held {
    std::shared_ptr<const Handle> folder;
    std::uint64_t file_id = 0;
    std::list<std::string>::iterator used;  // its place in `recent_`
  };
  const Handle& root_;
  std::shared_ptr<const Handle> root_copy_;
  std::uint64_t device_;
  std::size_t capacity_;
  std::unordered_map<std::string, Held> held_;  // by the names on the way, each ended by a NUL
  std::list<std::string> recent_;               // most recently used first
};

// The scanned folder: its handle and the facts of it.
struct ScanRoot {
  Handle folder;
  EntryFacts facts;
  std::string absolute;  // as the system resolves it, for the trash's records
};
std::error_code open_scan_root(const std::string& path, ScanRoot& root);

}  // namespace hsc::app
