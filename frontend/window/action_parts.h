// What the window's actions share: the answer given of each item, the paths
// items are named by, and the scan an action is bound to.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/model/held_tree.h"
#include "frontend/window/window_state.h"

namespace hsc::app {

struct ItemAnswer {
  std::uint64_t id = 0;
  std::string path;
  bool done = false;
  std::string action, location, error;
  std::string note;      // said of an item done: why it gave no space back
  bool partial = false;  // a folder deleted in part
  std::uint64_t removed_items = 0, removed_bytes = 0;
  bool gone = false;     // no longer there: taken out of the held tree
};

// The answers as JSON, each item with what the held tree now says of it.
std::string answer_json(const std::vector<ItemAnswer>& items, const HeldTree* tree);

// `names` below `folder`, joined by `sep`.
std::string join(const std::string& folder, const std::vector<std::string>& names, char sep);
// A path as the duplicate search of `folder` gives it: the search's prefix,
// then the names below the folder.
std::string search_path(const std::string& folder, const std::vector<std::string>& names);

// What a failed system call on an item means to the user; `trash` when the
// item was to go to the trash.
std::string action_error(std::error_code e, bool trash);

// Refused while a folder of the scan is being scanned again.
extern const char* const RESCANNING;

// The scan the page showed (`serial`), checked to be the one held and to
// be bound to its folder: the snapshot in `scan`, or an error text.
std::string bound_scan(WindowState& state, std::uint64_t serial, ScanSnapshot& scan);

}  // namespace hsc::app
