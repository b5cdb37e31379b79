/*
 * Builds a new tree by feeding a ModelBuilder the entries of the old one as a scan would give
 * them, with the contents of one folder read from `fresh` instead. Folders wait in a queue and are
 * listed in the order they were added, which is what ties each `number` to its folder.
 */
#include "frontend/model/tree_splice.h"

#include <deque>

#include "frontend/model/model_builder.h"

namespace hsc::app {
namespace {

// A node as the entry the scan gave: a folder with its own size, without
// what its children add.
ModelEntry entry_of(const HeldTree& tree, std::uint32_t i, std::string_view name) {
  const HeldTree::Node& n = tree.node(i);
  ModelEntry e;
  e.kind = n.kind;
  e.size = n.size;
  e.apparent = n.apparent;
  if (n.kind == NodeKind::Dir || n.kind == NodeKind::Hidden) {
    for (std::uint32_t c : tree.children(i)) {
      const HeldTree::Node& child = tree.node(c);
      // Further names add no bytes to the folder, so none are taken off. A folder of 100 with
      // children of 30 and 50 is left with its own 20; the min keeps the unsigned sizes from
      // wrapping below zero.
      if ((child.flags & NODE_LINK) != 0) continue;
      e.size -= std::min(e.size, child.size);
      e.apparent -= std::min(e.apparent, child.apparent);
    }
  }
  e.device = tree.device();
  e.file_id = n.file_id;
  e.links = n.links;
  e.modified = n.modified;
  e.changed = n.changed;
  e.files = n.kind == NodeKind::SmallFiles ? n.files : 0;
  e.name = name;
  return e;
}

}  // namespace

std::optional<HeldTree> splice_subtree(const HeldTree& tree, std::uint32_t node, const HeldTree& fresh,
                                       std::string& error) {
  // With one tree in both roles, a `node` below the root would turn into the root each time it
  // came up, and the queue would never run empty.
  if (&fresh == &tree) {
    error = "a tree cannot take its own place";
    return std::nullopt;
  }
  // The folders in the order the builder numbers them, each with the tree
  // its contents come from.
  struct Folder {
    const HeldTree* from;
    std::uint32_t index;
  };
  auto source = [&](const HeldTree* from, std::uint32_t index) {
    return from == &tree && index == node ? Folder{&fresh, 0} : Folder{from, index};
  };
  ModelBuilder builder;
  std::deque<Folder> folders;
  Folder root = source(&tree, 0);
  builder.root(entry_of(*root.from, root.index, tree.name(0)));
  folders.push_back(root);
  for (std::uint64_t number = 0; !folders.empty(); ++number) {
    Folder f = folders.front();
    folders.pop_front();
    const HeldTree& t = *f.from;
    builder.listed(number, (t.node(f.index).flags & NODE_DENIED) != 0);
    for (std::uint32_t c : t.children(f.index)) {
      Folder child = source(&t, c);
      // The facts come from the fresh root, but the name from the tree that lists it, so the
      // folder keeps its name.
      builder.add(entry_of(*child.from, child.index, t.name(c)));
      NodeKind kind = t.node(c).kind;
      if (kind == NodeKind::Dir || kind == NodeKind::Hidden) folders.push_back(child);
    }
  }
  std::optional<HeldTree> out = builder.finish(0);
  if (!out) error = builder.error();
  return out;
}

}  // namespace hsc::app
