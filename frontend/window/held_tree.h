// The scan as the window holds it: the agent's N records, in the order they
// came (depth first, parents before children), kept compact so that a tree of
// millions of nodes stays small. A node's subtree is the run of nodes after it
// up to its `end`, so its children are found by skipping from one subtree to
// the next; names sit in one arena, found by 32-bit offsets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hsc::app {

enum class NodeKind : std::uint8_t { Dir, File, SmallFiles, Link, Mount, Hidden };

constexpr std::uint8_t NODE_DENIED = 2;  // the folder could not be listed
constexpr std::uint8_t NODE_GONE = 128;  // trashed or deleted since the scan

class HeldTree {
 public:
  struct Node {
    std::uint64_t size;
    std::uint32_t files;
    std::uint32_t name;  // offset in the arena; the name ends where the next begins
    std::uint32_t end;   // one past the last node of the subtree
    NodeKind kind;
    std::uint8_t flags;
  };

  std::uint32_t count() const { return static_cast<std::uint32_t>(nodes_.size()); }
  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  std::string_view name(std::uint32_t i) const;

  // Children in the order the scan gave them, without those that are gone.
  std::vector<std::uint32_t> children(std::uint32_t i) const;
  // The nodes from the root down to `i`, both included.
  std::vector<std::uint32_t> ancestors(std::uint32_t i) const;

  // Bytes held: the nodes and the arena, as allocated.
  std::size_t held_bytes() const { return nodes_.capacity() * sizeof(Node) + arena_.capacity(); }

 private:
  friend class TreeReader;
  friend class TreeEdit;
  friend class SavedTreeBuilder;
  std::vector<Node> nodes_;
  std::string arena_;
};

// Progress of a running scan, from its P records.
struct ScanCounts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t volume_used = 0;  // 0 unless the folder is a volume's root
};

// Builds a HeldTree from the agent's output, a line at a time.
class TreeReader {
 public:
  // Takes one line (without its LF). False, with `error()` set, when the line
  // is not a record this stream may hold at this point.
  bool take(std::string_view line);
  // Ends the stream; false when it ended without a tree.
  bool finish();

  const ScanCounts& counts() const { return counts_; }
  std::uint64_t nodes_read() const { return tree_.nodes_.size(); }
  const std::string& error() const { return error_; }
  // The tree, once `finish` succeeded; leaves the reader empty.
  HeldTree take_tree() { return std::move(tree_); }

 private:
  bool fail(std::string message);
  HeldTree tree_;
  std::vector<std::uint32_t> open_;  // the nodes on the way down to the last one
  ScanCounts counts_;
  std::string error_;
};

}  // namespace hsc::app
