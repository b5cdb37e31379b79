// What of a finished tree is shown: the levels below a node down to a depth
// limit, and in every shown folder its largest children up to a count, the
// rest summed as "more". The text tree and the JSON view share this choice,
// so both always show the same entries in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tree/scan_tree.h"

namespace hsc {

struct ViewOptions {
  std::uint64_t depth = 1;  // levels below the starting node that are shown
  std::uint64_t top = 20;   // children shown per node; 0 shows all
};

struct ChildSelection {
  std::vector<std::uint32_t> shown;  // largest first
  std::uint64_t more_count = 0;      // children cut off
  std::uint64_t more_size = 0;       // their summed size
};

// The children of a node, largest first, cut after `top` (0: no cut).
ChildSelection select_children(const ScanTree& tree, std::uint32_t index, std::uint64_t top);

// True for folders, and for hidden nodes that have children.
bool is_expandable(const ScanNode& node);

// Visits the shown part of the tree below `start`, depth first, with an
// explicit stack: trees may be 100,000 levels deep. `start` stands at level
// 0; a node at level L shows its children when L < `options.depth` and it is
// expandable, and `start` always does with `list_start`. The visitor gets
//   enter(index, level, last, children): `children` null unless they are
//     shown; `last` true for the last line among its siblings, counting the
//     line of the children cut off;
//   leave(index, level, children): after the shown children of a node.
template <typename Visitor>
void walk_view(const ScanTree& tree, std::uint32_t start, const ViewOptions& options, bool list_start,
               Visitor&& visitor) {
  struct Frame {
    ChildSelection selection;
    std::size_t next = 0;
    std::uint32_t index;
    std::uint64_t level;
  };
  std::vector<Frame> stack;
  auto visit = [&](std::uint32_t index, std::uint64_t level, bool last) {
    bool shown = (level == 0 && list_start) || (level < options.depth && is_expandable(tree.node(index)));
    if (!shown) {
      visitor.enter(index, level, last, static_cast<const ChildSelection*>(nullptr));
      return;
    }
    stack.push_back({select_children(tree, index, options.top), 0, index, level});
    visitor.enter(index, level, last, &stack.back().selection);
  };
  visit(start, 0, true);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.selection.shown.size()) {
      std::size_t position = ++frame.next;
      bool last = position == frame.selection.shown.size() && frame.selection.more_count == 0;
      // `frame` is not used after this call, which may move it.
      visit(frame.selection.shown[position - 1], frame.level + 1, last);
      continue;
    }
    visitor.leave(frame.index, frame.level, frame.selection);
    stack.pop_back();
  }
}

}  // namespace hsc
