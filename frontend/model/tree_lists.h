// Lists over the whole held tree, for the page's finding tools: items by a
// part of their name, the largest files, the folders that could not be read.
// Each is one pass over the nodes and keeps nothing once it has answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/model/held_tree.h"

namespace hsc::app {

struct TreeList {
  std::vector<std::uint32_t> ids;  // the largest first (ties: in tree order)
  std::uint64_t count = 0;         // of all the items that qualified
};

// Files, folders, links and mounts whose name holds `text`, compared without
// regard to the case of ASCII letters; the `limit` largest. Groups of smaller
// files and hidden space have no names of their own and are never hits.
TreeList find_by_name(const HeldTree& tree, std::string_view text, std::size_t limit);

// The `limit` largest files of the tree.
TreeList largest_files(const HeldTree& tree, std::size_t limit);

// The folders whose listing failed, in tree order, the first `limit`.
TreeList denied_folders(const HeldTree& tree, std::size_t limit);

// The path of node `i`: the root's name (the folder scanned) and the names
// down to `i`, joined with `separator`.
std::string node_path(const HeldTree& tree, std::uint32_t i, char separator);

}  // namespace hsc::app
