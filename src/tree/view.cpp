#include "tree/view.h"

#include <algorithm>

namespace hsc {

ViewNode::~ViewNode() {
  if (!children || children->empty()) return;
  // Take the subtree apart level by level instead of recursing into it.
  std::vector<ViewNode> pending = std::move(*children);
  children.reset();
  while (!pending.empty()) {
    ViewNode last = std::move(pending.back());
    pending.pop_back();
    if (last.children) {
      for (ViewNode& child : *last.children) pending.push_back(std::move(child));
      last.children.reset();
    }
  }
}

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
      for (; j > 0 && larger(moving, shown[j - 1]); --j) shown[j] = shown[j - 1];
      shown[j] = moving;
    }
  } else {
    std::stable_sort(shown.begin(), shown.end(), larger);
  }
  if (top != 0 && shown.size() > top) {
    for (std::size_t i = static_cast<std::size_t>(top); i < shown.size(); ++i) {
      ++selection.more_count;
      selection.more_size += static_cast<std::uint64_t>(tree.node(shown[i]).size);
    }
    shown.resize(static_cast<std::size_t>(top));
  }
  return selection;
}

bool is_expandable(const ScanNode& node) {
  return node.kind == EntryKind::Dir || (node.kind == EntryKind::Hidden && node.first_child != NO_NODE);
}

ViewNode build_view(const ScanTree& tree, std::uint32_t index, const ViewOptions& options,
                    std::uint64_t level) {
  struct Pending {
    ViewNode* target;
    std::uint32_t index;
    std::uint64_t level;
  };
  ViewNode root;
  std::vector<Pending> stack{{&root, index, level}};
  while (!stack.empty()) {
    Pending item = stack.back();
    stack.pop_back();
    const ScanNode& node = tree.node(item.index);
    ViewNode& view = *item.target;
    view.name = item.index == tree.root() ? tree.root_path() : std::string(tree.name(node));
    view.kind = kind_name(node.kind);
    view.size = static_cast<std::uint64_t>(node.size);
    view.files = node.files;
    view.denied = (node.flags & FLAG_DENIED) != 0;
    if (item.level >= options.depth || !is_expandable(node)) continue;
    ChildSelection selection = select_children(tree, item.index, options.top);
    // Sized once, so the addresses pushed below stay valid.
    view.children.emplace(selection.shown.size());
    if (selection.more_count != 0) view.more = ViewMore{selection.more_count, selection.more_size};
    for (std::size_t i = selection.shown.size(); i-- > 0;) {
      stack.push_back({&(*view.children)[i], selection.shown[i], item.level + 1});
    }
  }
  return root;
}

}  // namespace hsc
