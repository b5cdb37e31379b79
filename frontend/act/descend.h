// Reaching an item from the scanned folder down: every folder on the way
// opened by its one name, never following a link, never leaving the
// scanned folder's volume.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// The scanned folder: its handle and the facts of it.
struct ScanRoot {
  Handle folder;
  EntryFacts facts;
  std::string absolute;  // as the system resolves it, for the trash's records
};
std::error_code open_scan_root(const std::string& path, ScanRoot& root);

}  // namespace hsc::app
