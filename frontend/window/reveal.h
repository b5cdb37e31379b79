// Showing an item of the held tree in the system's file manager. The page
// names the item by node id; the path is built here from the tree, below the
// scanned folder, as for every other action.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/model/held_tree.h"

namespace hsc::app {

struct RevealTarget {
  std::string item;    // the item's own path
  std::string folder;  // the folder to open: the one that holds the item (the scanned folder for itself)
};

// Where node `id` is, from the tree and the scanned folder `scanned`; the
// reason it cannot be shown instead (empty when it can): no such node, gone
// since, hidden space, or a name that cannot be followed from the scanned
// folder.
std::string reveal_target(const HeldTree& tree, const std::string& scanned, std::uint64_t id, char separator,
                          RevealTarget& target);

}  // namespace hsc::app
