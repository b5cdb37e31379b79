// The held tree after an action: a node taken out (or put back) keeps its
// id, so the page's ids stay valid; its size and file count come off (or
// back onto) every folder above it, up to the root, without a rescan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/model/held_tree.h"

namespace hsc::app {

class TreeEdit {
 public:
  // False when the node is the root or is already gone. A file of several
  // names that goes with it leaves its bytes to its first name still there,
  // as a new scan counts them; `settle` false leaves that to a later
  // settle_names of a folder around it (many entries of one folder going
  // one by one).
  static bool take_out(HeldTree& tree, std::uint32_t id, bool settle = true);
  // False when the node is not gone. Names come back as take_out says.
  static bool put_back(HeldTree& tree, std::uint32_t id);
  // Each file of several names within `id` (gone or not) has its bytes held
  // by its first name still in the tree, the others counted as names only.
  static void settle_names(HeldTree& tree, std::uint32_t id);
  // Takes `bytes` and `files` off the node and every folder above it: part
  // of a group of smaller files went.
  static void take_off(HeldTree& tree, std::uint32_t id, std::uint64_t bytes, std::uint32_t files);
  // File `id` became one more name of the file that file `of` names (a
  // link put in its place): the names count once, the first in the tree's
  // order holding the bytes, as a new scan counts them. False when either
  // is not a file the tree holds.
  static bool join(HeldTree& tree, std::uint32_t id, std::uint32_t of);
  // True when the node or a folder above it is gone.
  static bool gone(const HeldTree& tree, std::uint32_t id);
  // The node reached from the root by these names, or nothing.
  static std::optional<std::uint32_t> find(const HeldTree& tree, const std::vector<std::string>& names);

 private:
  static void carry(HeldTree& tree, std::uint32_t id, bool add);
};

}  // namespace hsc::app
