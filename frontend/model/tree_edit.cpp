/*
 * Edits a HeldTree in place while keeping the folders' totals in step. Nodes are never erased:
 * taking one out marks it NODE_GONE and subtracts its sums from the folders above, and putting it
 * back reverses both. These sums go through carry, which reads a node's sizes and flags as they
 * stand, so a node has to be carried off before they change and carried on again afterwards. Of
 * several names of one file, settle_names lets the first one still in the tree hold the bytes.
 */
#include "frontend/model/tree_edit.h"

#include <algorithm>
#include <unordered_set>

namespace hsc::app {
// Adds (or takes off) one node's sizes and files on every folder above it.
// A further name of a file added no bytes to them, only its name.
void TreeEdit::carry(HeldTree& tree, std::uint32_t id, bool add) {
  const HeldTree::Node& n = tree.nodes_[id];
  bool holds_bytes = (n.flags & NODE_LINK) == 0;
  std::uint64_t size = holds_bytes ? n.size : 0, apparent = holds_bytes ? n.apparent : 0;
  std::vector<std::uint32_t> above = tree.ancestors(id);
  // The chain ends with the node itself, whose own sums must stay as they are.
  above.pop_back();
  for (std::uint32_t a : above) {
    HeldTree::Node& up = tree.nodes_[a];
    if (add) {
      up.size += size;
      up.apparent += apparent;
      up.files += n.files;
    } else {
      // The sums are unsigned, so the subtraction is capped: taking 150 from 100 leaves 0 instead
      // of wrapping to a huge total.
      up.size -= std::min(up.size, size);
      up.apparent -= std::min(up.apparent, apparent);
      up.files -= std::min(up.files, n.files);
    }
  }
}

// Refuses the root and anything already gone, also by way of a folder above it, since its bytes
// have left the totals once. Without settle, a file whose holding name went counts for nothing
// under its other names until settle_names runs.
bool TreeEdit::take_out(HeldTree& tree, std::uint32_t id, bool settle) {
  if (id == 0 || id >= tree.count() || gone(tree, id)) return false;
  carry(tree, id, false);
  tree.nodes_[id].flags |= NODE_GONE;
  if (settle) settle_names(tree, id);
  return true;
}

bool TreeEdit::put_back(HeldTree& tree, std::uint32_t id) {
  if (id == 0 || id >= tree.count() || (tree.nodes_[id].flags & NODE_GONE) == 0) return false;
  tree.nodes_[id].flags &= static_cast<std::uint8_t>(~NODE_GONE);
  carry(tree, id, true);
  // While the node was out, another name may have become the holder; both would now count the same
  // bytes.
  settle_names(tree, id);
  return true;
}

void TreeEdit::settle_names(HeldTree& tree, std::uint32_t id) {
  if (id >= tree.count()) return;
  auto several = [](const HeldTree::Node& n) { return n.kind == NodeKind::File && n.links >= 2 && n.file_id != 0; };
  std::unordered_set<std::uint64_t> files;
  for (std::uint32_t i = id; i < tree.nodes_[id].end; ++i) {
    if (several(tree.nodes_[i])) files.insert(tree.nodes_[i].file_id);
  }
  if (files.empty()) return;
  // Every name still in the tree, in the tree's order: a gone folder's
  // entries are passed over with it.
  std::unordered_set<std::uint64_t> held;
  for (std::uint32_t i = 1; i < tree.count();) {
    HeldTree::Node& n = tree.nodes_[i];
    if ((n.flags & NODE_GONE) != 0) {
      i = n.end;
      continue;
    }
    if (several(n) && files.contains(n.file_id)) {
      const bool first = held.insert(n.file_id).second;
      // True when the flag is wrong: a first name marked as a further one, or a later name still
      // holding bytes. If the holder of a 10-byte file is gone, its next name is carried off with
      // 0 bytes, flipped, and carried on with 10.
      if (first == ((n.flags & NODE_LINK) != 0)) {
        carry(tree, i, false);
        n.flags ^= NODE_LINK;
        carry(tree, i, true);
      }
    }
    ++i;
  }
}

// Unlike carry, this lowers the node itself along with the folders above it.
void TreeEdit::take_off(HeldTree& tree, std::uint32_t id, std::uint64_t bytes, std::uint32_t files) {
  if (id >= tree.count()) return;
  for (std::uint32_t a : tree.ancestors(id)) {
    HeldTree::Node& n = tree.nodes_[a];
    n.size -= std::min(n.size, bytes);
    n.files -= std::min(n.files, files);
  }
}

bool TreeEdit::join(HeldTree& tree, std::uint32_t id, std::uint32_t of) {
  if (id == 0 || of == 0 || id == of || id >= tree.count() || of >= tree.count()) return false;
  if (tree.node(id).kind != NodeKind::File || tree.node(of).kind != NodeKind::File) return false;
  if (gone(tree, id) || gone(tree, of)) return false;
  HeldTree::Node& kept = tree.nodes_[of];
  // The name that holds the kept file's bytes: `of`, or an earlier name.
  std::uint32_t holder = of;
  if ((kept.flags & NODE_LINK) != 0) {
    for (std::uint32_t i = 1; i < of; ++i) {
      const HeldTree::Node& n = tree.nodes_[i];
      if (n.kind == NodeKind::File && n.file_id == kept.file_id && (n.flags & NODE_LINK) == 0 && !gone(tree, i)) {
        holder = i;
        break;
      }
    }
  }
  // Must come before the fields are overwritten, or the folders above would lose the kept file's
  // size instead of the one they had counted.
  carry(tree, id, false);
  HeldTree::Node& joined = tree.nodes_[id];
  kept.links = static_cast<std::uint16_t>(std::min<unsigned>(kept.links + 1u, 0xFFFF));
  joined.size = kept.size;
  joined.apparent = kept.apparent;
  joined.file_id = kept.file_id;
  joined.modified = kept.modified;
  joined.changed = kept.changed;
  joined.links = kept.links;
  // Keeps the rule that the earliest name holds the bytes: joining node 3 to a file held at node 9
  // moves the bytes to 3 and leaves 9 as a further name.
  if (id < holder) {
    // The new name comes first: it holds the bytes from now on.
    joined.flags &= static_cast<std::uint8_t>(~NODE_LINK);
    carry(tree, holder, false);
    tree.nodes_[holder].flags |= NODE_LINK;
    carry(tree, holder, true);
  } else {
    joined.flags |= NODE_LINK;
  }
  carry(tree, id, true);
  return true;
}

// Taking out a folder flags only the folder, so an entry's own flag isn't enough and the folders
// above are checked too.
bool TreeEdit::gone(const HeldTree& tree, std::uint32_t id) {
  for (std::uint32_t a : tree.ancestors(id)) {
    if ((tree.node(a).flags & NODE_GONE) != 0) return true;
  }
  return false;
}

// The names start below the root, so an empty list finds the root itself.
std::optional<std::uint32_t> TreeEdit::find(const HeldTree& tree, const std::vector<std::string>& names) {
  if (tree.count() == 0) return std::nullopt;
  std::uint32_t at = 0;
  for (const std::string& name : names) {
    std::optional<std::uint32_t> next;
    for (std::uint32_t c : tree.children(at)) {
      if (tree.name(c) == name) {
        next = c;
        break;
      }
    }
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

}  // namespace hsc::app
