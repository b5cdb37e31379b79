/*
 * Marks repeated names of a file, sums folders, and answers questions about a tree stored as a
 * flat, depth-first array. A folder's number is below those of its contents and its subtree is one
 * unbroken run, so one backward pass can sum sizes and lookups can jump by `end`. The lookups need
 * `end` as count_once_and_sum leaves it, so that pass must come first.
 */
#include "frontend/model/held_tree.h"

#include <functional>
#include <limits>
#include <unordered_set>

namespace hsc::app {
namespace {

struct FileKey {
  std::uint64_t device, file_id;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};
struct FileKeyHash {
  std::size_t operator()(const FileKey& k) const {
    return std::hash<std::uint64_t>()(k.file_id * 0x9E3779B97F4A7C15ull ^ k.device);
  }
};

}  // namespace

bool HeldTree::count_once_and_sum(const std::vector<std::uint32_t>& parent, std::span<const std::uint64_t> devices,
                                  std::uint64_t max_size) {
  // The first name of a file holds its bytes.
  std::unordered_set<FileKey, FileKeyHash> seen;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (n.kind != NodeKind::File || n.links < 2 || n.file_id == 0) continue;
    if (!seen.insert({devices.empty() ? device_ : devices[i], n.file_id}).second) n.flags |= NODE_LINK;
  }
  seen = {};

  // Sums from the leaves up; `end` counts the subtree's nodes on the way.
  for (Node& n : nodes_) n.end = 1;
  // Backward, a node's own total is complete before it is added to its folder.
  for (std::size_t i = nodes_.size(); i-- > 1;) {
    const Node& n = nodes_[i];
    Node& up = nodes_[parent[i]];
    up.end += n.end;
    if (n.files > std::numeric_limits<std::uint32_t>::max() - up.files) return false;
    up.files += n.files;
    if ((n.flags & NODE_LINK) == 0) {
      // Compared by subtraction, since adding first could wrap past 64 bits; this needs up.size to
      // start no larger than max_size.
      if (n.size > max_size - up.size || n.apparent > max_size - up.apparent) return false;
      up.size += n.size;
      up.apparent += n.apparent;
    }
  }
  // Turns a count into a position: node 4 with a subtree of 2 nodes gets end 6.
  for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i].end += static_cast<std::uint32_t>(i);
  return true;
}

std::string_view kind_name(NodeKind kind) {
  // Indexed by the enum's value, so the order must follow NodeKind; the assert checks only the
  // count.
  static constexpr std::string_view NAMES[] = {"dir", "file", "small_files", "link", "mount", "hidden", "excluded"};
  static_assert(std::size(NAMES) == static_cast<std::size_t>(NodeKind::Excluded) + 1, "a name for every kind");
  return NAMES[static_cast<int>(kind)];
}

std::string_view HeldTree::name(std::uint32_t i) const {
  // Works only while names lie in the arena in node order.
  std::size_t begin = nodes_[i].name;
  std::size_t end = i + 1 < nodes_.size() ? nodes_[i + 1].name : arena_.size();
  return std::string_view(arena_).substr(begin, end - begin);
}

std::vector<std::uint32_t> HeldTree::children(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c = i + 1; c < nodes_[i].end; c = nodes_[c].end) {
    if ((nodes_[c].flags & NODE_GONE) == 0) out.push_back(c);
  }
  return out;
}

std::vector<std::uint32_t> HeldTree::ancestors(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  if (i >= nodes_.size()) return out;
  std::uint32_t at = 0;
  out.push_back(0);
  while (at != i) {
    // Skips siblings whose subtree stops at or before `i`. With node 1 ending at 4 and node 4
    // ending at 6, looking for 5 passes over 1 and enters 4.
    std::uint32_t c = at + 1;
    while (nodes_[c].end <= i) c = nodes_[c].end;
    at = c;
    out.push_back(at);
  }
  return out;
}

std::uint32_t HeldTree::parent(std::uint32_t i) const {
  if (i == 0 || i >= nodes_.size()) return 0;
  std::uint32_t at = 0;
  for (;;) {
    std::uint32_t c = at + 1;
    while (nodes_[c].end <= i) c = nodes_[c].end;
    if (c == i) return at;
    at = c;
  }
}

}  // namespace hsc::app
