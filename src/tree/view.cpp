/*
 * Orders and cuts the children of one node for display, and decides which nodes may be opened.
 * Nothing is cached, so each call walks the child list and sorts it again.
 */
#include "tree/view.h"

#include <algorithm>

namespace hsc {

ChildSelection select_children(const ScanTree& tree, std::uint32_t index, std::uint64_t top) {
  ChildSelection selection;
  for (std::uint32_t c = tree.node(index).first_child; c != NO_NODE; c = tree.node(c).next_sibling) {
    selection.shown.push_back(c);
  }
  auto& shown = selection.shown;
  auto larger = [&tree](std::uint32_t a, std::uint32_t b) { return tree.node(a).size > tree.node(b).size; };
  if (shown.size() <= 20) {
    // Insertion sort keeps the child-list order among equal sizes.
    for (std::size_t i = 1; i < shown.size(); ++i) {
      std::uint32_t moving = shown[i];
      std::size_t j = i;
      // Only a strictly larger child moves ahead, so equal sizes stay newest first, as the stable
      // sort below also leaves them.
      for (; j > 0 && larger(moving, shown[j - 1]); --j) shown[j] = shown[j - 1];
      shown[j] = moving;
    }
  } else {
    std::stable_sort(shown.begin(), shown.end(), larger);
  }
  if (top != 0 && shown.size() > top) {
    // With sizes 9, 5, 3, 1 and a top of 2, more_count is 2 and more_size is 4.
    for (std::size_t i = static_cast<std::size_t>(top); i < shown.size(); ++i) {
      ++selection.more_count;
      selection.more_size += static_cast<std::uint64_t>(tree.node(shown[i]).size);
    }
    shown.resize(static_cast<std::size_t>(top));
  }
  return selection;
}

bool is_expandable(const ScanNode& node) {
  return node.kind == EntryKind::Folder || (node.kind == EntryKind::Hidden && node.first_child != NO_NODE);
}

}  // namespace hsc
