/*
 * Gathers scan entries in the order they arrive, then lays them out depth first. Until finish,
 * entries sit in one flat list, and each folder's listing is a run of that list, found by folder
 * number. The calls go root, then listed followed by its adds for each folder, then finish. The
 * first error sticks: it makes the later calls fail too, and finish then gives no tree.
 */
#include "frontend/model/model_builder.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace hsc::app {
namespace {

constexpr std::string_view HIDDEN_NAME = "Hidden space";
constexpr std::string_view UNREADABLE_NAME = "Unreadable folders and file system data";
// Node numbers and `end` are 32 bits wide; the margin also covers the two nodes finish may append.
constexpr std::uint32_t MAX_NODES = std::numeric_limits<std::uint32_t>::max() - 4;

// Kinds that get a folder number in push and whose listing finish looks up; the two places must
// agree.
bool holds_entries(NodeKind kind) { return kind == NodeKind::Dir || kind == NodeKind::Hidden; }

}  // namespace

bool ModelBuilder::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
  return false;
}

// Shared by root and add. The node's `name` is an offset in names_ for now, and its `end` stays 0
// until the tree is laid out.
bool ModelBuilder::push(const ModelEntry& entry) {
  if (pending_.size() >= MAX_NODES || names_.size() + entry.name.size() >= MAX_NODES) {
    return fail("the scan is too large to hold");
  }
  bool folder = holds_entries(entry.kind);
  // Links, other volumes' roots and what was left out are shown, not
  // counted as files.
  std::uint32_t files = entry.kind == NodeKind::File         ? 1
                        : entry.kind == NodeKind::SmallFiles ? entry.files
                                                             : 0;
  HeldTree::Node node{entry.size,
                      entry.apparent,
                      entry.file_id,
                      entry.modified,
                      entry.changed,
                      static_cast<std::uint32_t>(names_.size()),
                      0,
                      files,
                      static_cast<std::uint16_t>(std::min<std::uint64_t>(entry.links, 0xFFFF)),
                      entry.kind,
                      0};
  names_.append(entry.name);
  std::uint32_t number = 0;
  // The root keeps number 0, its listing being made in root(). Any later folder takes the next
  // number together with an empty listing, so listings_ stays indexed by folder number.
  if (folder && !pending_.empty()) {
    number = folders_++;
    listings_.emplace_back();
  }
  pending_.push_back({node, static_cast<std::uint32_t>(entry.name.size()), number});
  return true;
}

bool ModelBuilder::root(const ModelEntry& entry) {
  if (!error_.empty()) return false;
  if (!pending_.empty() || entry.kind != NodeKind::Dir) return fail("the scan's first entry is not its folder");
  device_ = entry.device;
  listings_.emplace_back();
  return push(entry);
}

bool ModelBuilder::listed(std::uint64_t folder, bool denied) {
  if (!error_.empty()) return false;
  if (pending_.empty() || folder >= listings_.size() || listings_[folder].listed) {
    return fail("the scan listed a folder it had not found, or one folder twice");
  }
  // The run starts empty at the end of pending_ and grows with each add. It stays unbroken because
  // entries go to the folder listed last, and a folder may be listed only once.
  auto at = static_cast<std::uint32_t>(pending_.size());
  listings_[folder] = {at, at, true, denied};
  current_ = static_cast<std::uint32_t>(folder);
  in_listing_ = true;
  return true;
}

bool ModelBuilder::add(const ModelEntry& entry) {
  if (!error_.empty()) return false;
  if (!in_listing_) return fail("the scan gave an entry outside any folder");
  if (!push(entry)) return false;
  listings_[current_].end = static_cast<std::uint32_t>(pending_.size());
  return true;
}

std::optional<HeldTree> ModelBuilder::finish(std::uint64_t volume_used) {
  if (!error_.empty()) return std::nullopt;
  if (pending_.empty()) {
    fail("the scan ended without its folder");
    return std::nullopt;
  }
  HeldTree tree;
  tree.device_ = device_;
  tree.nodes_.reserve(pending_.size() + 2);
  tree.arena_.reserve(names_.size() + HIDDEN_NAME.size() + UNREADABLE_NAME.size());
  std::vector<std::uint32_t> parent;
  parent.reserve(pending_.size() + 2);

  // Depth first, each folder's entries in the order they were listed.
  struct Step {
    std::uint32_t pending, parent;
  };
  // An explicit stack instead of recursion, so a very deep tree cannot exhaust the call stack.
  std::vector<Step> stack{{0, 0}};
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    const Pending& p = pending_[step.pending];
    auto at = static_cast<std::uint32_t>(tree.nodes_.size());
    HeldTree::Node node = p.node;
    // Names are copied again in tree order, because HeldTree::name ends a name where the next
    // node's begins.
    node.name = static_cast<std::uint32_t>(tree.arena_.size());
    tree.arena_.append(std::string_view(names_).substr(p.node.name, p.name_size));
    parent.push_back(step.parent);
    if (holds_entries(node.kind)) {
      // A folder the scan never came to list is as good as unreadable.
      const Listing& listing = listings_[p.folder];
      if (node.kind == NodeKind::Dir && (!listing.listed || listing.denied)) node.flags |= NODE_DENIED;
      // Pushed last to first, so that the first entry comes off the stack first. Entries 5, 6, 7
      // go on as 7, 6, 5; then 5 and everything below it are laid out before 6. The parent given
      // is the folder's place in the tree, not in pending_.
      for (std::uint32_t c = listing.end; c > listing.begin; --c) stack.push_back({c - 1, at});
    }
    tree.nodes_.push_back(node);
  }
  // The builder is spent from here: a second finish finds no entries and fails.
  pending_ = {};
  names_ = {};
  listings_ = {};

  // A scan's sizes are bounded by its disks: the sums cannot overflow.
  tree.count_once_and_sum(parent, {}, std::numeric_limits<std::uint64_t>::max());

  // What the volume uses and no entry explains, as the root's last child.
  HeldTree::Node& root = tree.nodes_[0];
  // With 1000 bytes used and 700 found, both new nodes get 300: a hidden folder and, as its one
  // child, the unreadable data. They share the same `end`, since the child closes both subtrees.
  if (volume_used > root.size) {
    std::uint64_t missing = volume_used - root.size;
    auto first = static_cast<std::uint32_t>(tree.nodes_.size());
    HeldTree::Node hidden{missing, 0, 0, 0, 0, static_cast<std::uint32_t>(tree.arena_.size()),
                          first + 2, 0, 1, NodeKind::Hidden, 0};
    tree.arena_.append(HIDDEN_NAME);
    HeldTree::Node unreadable = hidden;
    unreadable.name = static_cast<std::uint32_t>(tree.arena_.size());
    tree.arena_.append(UNREADABLE_NAME);
    tree.nodes_.push_back(hidden);
    tree.nodes_.push_back(unreadable);
    HeldTree::Node& top = tree.nodes_[0];
    // The sums are already made, so the root is corrected by hand. The bytes are added once, as
    // the second node lies inside the first.
    top.size += missing;
    top.end = first + 2;
  }
  return tree;
}

}  // namespace hsc::app
