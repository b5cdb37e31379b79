// A folder scanned again, put in the place of what the model held of it, as
// an outside change needs no full scan: the folder keeps its name and place,
// its new contents replace the old, and every total above it follows. Each
// file with several names is counted once over the whole tree again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/model/held_tree.h"

namespace hsc::app {

// The model with the subtree of folder `node` replaced by `fresh`, the
// model of a scan of that folder (whose root's own name is not used).
// Items taken out since the scan are left out. Nothing, with `error` set,
// when the result would be too large to hold.
std::optional<HeldTree> splice_subtree(const HeldTree& tree, std::uint32_t node, const HeldTree& fresh,
                                       std::string& error);

}  // namespace hsc::app
