// The tree of changes between two scans, as text laid out like the scan
// command's tree (growth with its sign, share of all bytes changed, the
// largest changes first, cut by depth and count) or as one JSON document.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/model/export_format.h"
#include "frontend/model/tree_diff.h"

namespace hsc::app {

struct DiffCut {
  std::uint64_t depth = 1;  // levels below the root that are shown
  std::uint64_t top = 20;   // changes shown per folder; 0 shows all
};

// One side as the output names it.
struct DiffSide {
  ScanFacts facts;
  std::string source;  // "saved scan 3", a file's path, "a fresh scan"
};

// "+1.2 MB", "-900 KB", "0 B".
std::string format_growth(std::int64_t growth);

// The header line, a blank line and the tree. With `for_terminal`, names
// show their control characters visibly.
std::string render_diff_text(const TreeDiff& diff, const DiffSide& older, const DiffSide& newer, const DiffCut& cut,
                             bool for_terminal);

std::string render_diff_json(const TreeDiff& diff, const DiffSide& older, const DiffSide& newer, const DiffCut& cut);

}  // namespace hsc::app
