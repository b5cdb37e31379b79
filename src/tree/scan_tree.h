// The tree of one scan: a flat array of compact nodes linked by 32-bit
// indices. Nodes are only appended, so an index stays valid for the life of
// the tree. Folder sizes and file counts are running totals pushed up the
// parent chain as each folder's contents arrive, so readers never add up.
//
// The tree has no lock of its own: its owner (the scan handle) guards it with
// a readers-writer lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hsc {

enum class EntryKind : std::uint8_t {
  Folder = 0,
  File = 1,
  SmallFiles = 2,
  Link = 3,
  Mount = 4,
  Hidden = 5,
};

// "dir", "file", "small_files", "link", "mount", "hidden".
std::string_view kind_name(EntryKind kind);
// 'd', 'f', 's', 'l', 'm', 'h'.
char kind_letter(EntryKind kind);

inline constexpr std::uint32_t NO_NODE = 0xFFFFFFFF;

inline constexpr std::uint8_t FLAG_LISTED = 1;       // the folder's children are in
inline constexpr std::uint8_t FLAG_DENIED = 2;       // the folder could not be listed
inline constexpr std::uint8_t FLAG_SMALL_GROUP = 8;  // a folder's small-files aggregate

// 32 bytes. The name lives in the tree's arena.
struct ScanNode {
  std::int64_t size;           // bytes on disk of the entry and all below it, never negative
  std::uint32_t files;         // files the entry stands for
  std::uint32_t parent;        // NO_NODE for the root
  std::uint32_t first_child;   // newest child, or NO_NODE
  std::uint32_t next_sibling;  // next older sibling, or NO_NODE
  std::uint32_t name_pos;      // arena position, in 4-byte units
  std::uint16_t name_len;      // NAME_LEN_LONG: the length precedes the name in the arena
  std::uint8_t flags;
  EntryKind kind;
};
static_assert(sizeof(ScanNode) == 32);

class ScanTree {
 public:
  // A tree holding only the root: kind dir, size 0, files 0, flags 0, named
  // `display_name`. `root_path` is the scanned path as text.
  ScanTree(std::string_view root_path, std::string_view display_name);

  ScanTree(const ScanTree&) = delete;
  ScanTree& operator=(const ScanTree&) = delete;

  // Appends a node as the parent's newest child and gives its index. Totals
  // are not touched: follow with `add_totals`. A parent outside the tree is
  // fatal.
  std::uint32_t add_child(std::uint32_t parent, std::string_view name, EntryKind kind,
                          std::int64_t size, std::uint32_t files);

  // Adds the deltas to the node and each of its ancestors. A size never goes
  // below 0; the file count wraps around in 32 bits.
  void add_totals(std::uint32_t start, std::int64_t size_delta, std::uint32_t files_delta);

  // ORs flag bits into one node.
  void set_flags(std::uint32_t index, std::uint8_t flags);

  std::uint32_t root() const { return 0; }
  std::uint32_t node_count() const { return count_; }
  const std::string& root_path() const { return root_path_; }

  // The node at an index; an index outside the tree is fatal.
  const ScanNode& node(std::uint32_t index) const;
  std::string_view name(const ScanNode& node) const;
  std::string_view name(std::uint32_t index) const { return name(node(index)); }

 private:
  static constexpr unsigned NODE_BLOCK_BITS = 16;
  static constexpr std::uint32_t NODE_BLOCK = 1u << NODE_BLOCK_BITS;
  static constexpr std::size_t ARENA_BLOCK = std::size_t{1} << 20;
  static constexpr std::uint16_t NAME_LEN_LONG = 0xFFFF;

  ScanNode& at(std::uint32_t index) {
    return node_blocks_[index >> NODE_BLOCK_BITS][index & (NODE_BLOCK - 1)];
  }
  const ScanNode& at(std::uint32_t index) const {
    return node_blocks_[index >> NODE_BLOCK_BITS][index & (NODE_BLOCK - 1)];
  }
  std::uint32_t append(std::uint32_t parent, std::string_view name, EntryKind kind,
                       std::int64_t size, std::uint32_t files);
  void store_name(ScanNode& node, std::string_view name);

  // Nodes and names live in fixed blocks, so growing never copies what is
  // already there and never needs twice the memory.
  std::vector<std::unique_ptr<ScanNode[]>> node_blocks_;
  std::vector<std::unique_ptr<char[]>> arena_blocks_;
  std::size_t arena_used_ = ARENA_BLOCK;  // bytes used in the last arena block
  std::uint32_t count_ = 0;
  std::string root_path_;
};

}  // namespace hsc
