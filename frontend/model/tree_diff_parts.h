// What the two halves of the tree diff share: how a node of either tree is
// weighed and compared.
#pragma once

#include <cstdint>

#include "frontend/model/held_tree.h"

namespace hsc::app {

inline std::int64_t difference(std::uint64_t newer, std::uint64_t older) {
  return newer >= older ? static_cast<std::int64_t>(newer - older) : -static_cast<std::int64_t>(older - newer);
}

inline bool gone(const HeldTree& t, std::uint32_t i) { return (t.node(i).flags & NODE_GONE) != 0; }

// What a node adds to its folder's total: a further name of a file nothing.
inline std::uint64_t counted(const HeldTree& t, std::uint32_t i) {
  return (t.node(i).flags & NODE_LINK) != 0 ? 0 : t.node(i).size;
}

}  // namespace hsc::app
