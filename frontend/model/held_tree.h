// The model of a scanned folder: every folder and every file, in depth-first
// order (parents before children), kept compact so that a tree of millions of
// nodes stays small. A node's subtree is the run of nodes after it up to its
// `end`, so its children are found by skipping from one subtree to the next;
// names sit in one arena, found by 32-bit offsets.
//
// A file with several names is counted once: the first name in the tree's
// order holds its bytes, and the others are marked NODE_LINK and add nothing
// to the folders above them. Scans saved by earlier versions held per folder
// only its largest files and one group of the smaller ones (NodeKind::
// SmallFiles); such a tree says so with `grouped()`.
//
// An entry that the scan left out by an exclusion is a node too
// (NodeKind::Excluded), of size 0, never entered: what was left out shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hsc::app {

enum class NodeKind : std::uint8_t { Dir, File, SmallFiles, Link, Mount, Hidden, Excluded };

// The name a kind goes by in JSON: "dir", "file", "small_files", "link",
// "mount", "hidden" or "excluded".
std::string_view kind_name(NodeKind kind);

constexpr std::uint8_t NODE_DENIED = 2;   // the folder could not be listed in full
constexpr std::uint8_t NODE_LINK = 4;     // a further name of a file whose bytes another name holds
constexpr std::uint8_t NODE_GONE = 128;   // trashed or deleted since the scan

class HeldTree {
 public:
  struct Node {
    std::uint64_t size;      // bytes on disk; a folder's: with everything below it
    std::uint64_t apparent;  // end-of-file size; a folder's: with everything below it
    std::uint64_t file_id;   // 0 where unknown
    std::int64_t modified;   // seconds since 1970
    std::int64_t changed;    // status change, nanoseconds since 1970; 0 where unknown
    std::uint32_t name;      // offset in the arena; the name ends where the next begins
    std::uint32_t end;       // one past the last node of the subtree
    std::uint32_t files;     // a file: 1; a folder: the files below it
    std::uint16_t links;     // the file's names on its volume, at most 65,535
    NodeKind kind;
    std::uint8_t flags;
  };

  std::uint32_t count() const { return static_cast<std::uint32_t>(nodes_.size()); }
  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  std::string_view name(std::uint32_t i) const;
  // The volume every node is on (0 where unknown): a scan does not cross
  // into other file systems.
  std::uint64_t device() const { return device_; }
  // True for a tree saved by an earlier version, whose smaller files were
  // grouped per folder.
  bool grouped() const { return grouped_; }

  // Children in the order the scan gave them, without those that are gone.
  std::vector<std::uint32_t> children(std::uint32_t i) const;
  // The nodes from the root down to `i`, both included.
  std::vector<std::uint32_t> ancestors(std::uint32_t i) const;
  // The node's folder; the root's is itself.
  std::uint32_t parent(std::uint32_t i) const;

  // Bytes held: the nodes and the arena, as allocated.
  std::size_t held_bytes() const { return nodes_.capacity() * sizeof(Node) + arena_.capacity(); }

 private:
  friend class ModelBuilder;
  friend class TreeEdit;
  friend class SavedTreeBuilder;
  // The passes that make a laid-out tree whole, for its two builders (a
  // scan and a saved file): each further name of a file (same device and
  // file id, two links or more) is marked NODE_LINK, the first in the
  // tree's order holding its bytes; then `end`, sizes and file counts are
  // summed from the leaves up, a NODE_LINK node adding its name to `files`
  // and nothing to the sizes. `parent[i]` is node i's folder (the root's
  // is 0); `devices`, when not empty, gives each node's device, else every
  // node is on the tree's. False when a folder's size would pass
  // `max_size` or its file count 2^32 - 1: the tree is then not usable.
  bool count_once_and_sum(const std::vector<std::uint32_t>& parent, std::span<const std::uint64_t> devices,
                          std::uint64_t max_size);
  std::vector<Node> nodes_;
  std::string arena_;
  std::uint64_t device_ = 0;
  bool grouped_ = false;
};

static_assert(sizeof(HeldTree::Node) == 56, "a node stays small: the model holds millions");

}  // namespace hsc::app
