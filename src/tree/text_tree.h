// The indented text tree of the scan command, and the number formats it
// shares with the progress and summary lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tree/scan_tree.h"
#include "tree/view.h"

namespace hsc {

// Bytes in 1000-based units: "999 B", "4.1 KB", "123 MB", up to PB. One
// decimal below 100, none from 100 up; ties round to the even digit.
std::string format_size(std::uint64_t bytes);

// Decimal with a comma between groups of three digits: "1,234,567".
std::string format_count(std::uint64_t count);

// Appends one line per shown node below `index` to `out`: its children,
// and theirs down to the depth limit, with sizes, percentages of `total` and
// box-drawing branches. With `for_terminal`, names show their control
// characters visibly.
void render_text_tree(std::string& out, const ScanTree& tree, std::uint32_t index, const ViewOptions& options,
                      std::uint64_t total, bool for_terminal = false);

}  // namespace hsc
