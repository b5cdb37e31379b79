// Which folders hold the items a list outlines, for the tiles that stand
// for what is too small to draw.
#include <algorithm>

#include "frontend/model/tree_lists.h"

namespace hsc::app {

std::vector<TreeList::Holding> folders_holding(const HeldTree& tree, std::uint32_t within,
                                               std::span<const std::uint32_t> items, std::size_t limit) {
  std::vector<TreeList::Holding> out;
  // The folders entered, innermost last, by their place in `out`; a
  // folder's count passes to the one around it as it closes. Only folders
  // with an item still to come are entered.
  std::vector<std::size_t> open;
  auto close_until = [&](std::uint32_t i) {
    while (!open.empty() && tree.node(out[open.back()].folder).end <= i) {
      std::uint32_t count = out[open.back()].count;
      open.pop_back();
      if (!open.empty()) out[open.back()].count += count;
    }
  };
  std::size_t k = 0;
  const std::uint32_t end = tree.node(within).end;
  out.push_back({within, 0});
  open.push_back(0);
  for (std::uint32_t i = within + 1; i < end && k < items.size();) {
    close_until(i);
    if (items[k] < i) {  // not below `within`, or out of order
      ++k;
      continue;
    }
    if (items[k] == i) {
      if (!open.empty()) ++out[open.back()].count;
      ++k;
    }
    const std::uint32_t past = tree.node(i).end;
    if (past > i + 1 && k < items.size() && items[k] < past) {
      out.push_back({i, 0});
      open.push_back(out.size() - 1);
      ++i;
    } else {
      i = past;
    }
  }
  close_until(end);
  std::erase_if(out, [](const TreeList::Holding& h) { return h.count == 0; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace hsc::app
