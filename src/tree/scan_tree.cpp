/*
 * Stores the nodes and names of a scan in fixed-size blocks and keeps the totals along the parent
 * chain. The constructor appends the root as node 0, and add_child appends a node and then links
 * it at the head of its parent's child list. Each append also copies the name into the arena,
 * where name() finds it again from the position and length kept in the node. Sizes and counts
 * reach the ancestors only through add_totals.
 */
#include "tree/scan_tree.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/fatal.h"

namespace hsc {

std::string_view kind_name(EntryKind kind) {
  static constexpr std::array<std::string_view, 6> NAMES = {"dir",  "file",  "small_files",
                                                            "link", "mount", "hidden"};
  auto index = static_cast<std::size_t>(kind);
  return index < NAMES.size() ? NAMES[index] : "dir";
}

char kind_letter(EntryKind kind) {
  static constexpr std::string_view LETTERS = "dfslmh";
  auto index = static_cast<std::size_t>(kind);
  return index < LETTERS.size() ? LETTERS[index] : 'd';
}

ScanTree::ScanTree(std::string_view root_path, std::string_view display_name)
    : root_path_(root_path) {
  append(NO_NODE, display_name, EntryKind::Folder, 0, 0);
}

std::uint32_t ScanTree::add_child(std::uint32_t parent, std::string_view name, EntryKind kind,
                                  std::int64_t size, std::uint32_t files) {
  if (parent >= count_) fatal("scan tree: parent index outside the tree");
  std::uint32_t index = append(parent, name, kind, size, files);
  ScanNode& child = at(index);
  ScanNode& owner = at(parent);
  // Linking at the head needs no walk to the end of the list, so siblings are read newest first.
  child.next_sibling = owner.first_child;
  owner.first_child = index;
  return index;
}

std::uint32_t ScanTree::append(std::uint32_t parent, std::string_view name, EntryKind kind,
                               std::int64_t size, std::uint32_t files) {
  // NO_NODE marks a missing link, so it can never serve as a real index.
  if (count_ == NO_NODE) fatal("scan tree: too many nodes");
  std::uint32_t index = count_;
  // The low 16 bits are zero at indices 0, 65536, 131072 and so on, which is where a new block
  // begins.
  if ((index & (NODE_BLOCK - 1)) == 0) {
    node_blocks_.push_back(std::make_unique_for_overwrite<ScanNode[]>(NODE_BLOCK));
  }
  // The block's memory starts uninitialized, so every field has to be written before the node is
  // counted.
  ScanNode& node = at(index);
  node.size = size < 0 ? 0 : size;
  node.files = files;
  node.parent = parent;
  node.first_child = NO_NODE;
  node.next_sibling = NO_NODE;
  node.flags = 0;
  node.kind = kind;
  store_name(node, name);
  ++count_;
  return index;
}

void ScanTree::store_name(ScanNode& node, std::string_view name) {
  // A length of 65535 or more does not fit beside the marker value in the 16-bit field, so it goes
  // into 4 bytes ahead of the text.
  bool is_long = name.size() >= NAME_LEN_LONG;
  std::size_t need = name.size() + (is_long ? 4 : 0);
  if (need > ARENA_BLOCK) fatal("scan tree: name too long");
  // Rounds up to a multiple of 4, since name_pos counts 4-byte units: after 13 used bytes the next
  // name starts at 16, position 4 in the first block.
  std::size_t start = (arena_used_ + 3) & ~std::size_t{3};
  if (arena_blocks_.empty() || start + need > ARENA_BLOCK) {
    // A block holds 2^18 units, so 2^14 blocks use up every 32-bit position.
    if (arena_blocks_.size() >= (std::size_t{1} << 32) / (ARENA_BLOCK / 4)) {
      fatal("scan tree: name space exhausted");
    }
    arena_blocks_.push_back(std::make_unique_for_overwrite<char[]>(ARENA_BLOCK));
    // A name is never split over two blocks, which lets name() return one contiguous view; the
    // rest of the old block stays unused.
    start = 0;
  }
  char* block = arena_blocks_.back().get();
  if (is_long) {
    auto length = static_cast<std::uint32_t>(name.size());
    std::memcpy(block + start, &length, 4);
    std::memcpy(block + start + 4, name.data(), name.size());
    node.name_len = NAME_LEN_LONG;
  } else {
    if (!name.empty()) std::memcpy(block + start, name.data(), name.size());
    node.name_len = static_cast<std::uint16_t>(name.size());
  }
  node.name_pos = static_cast<std::uint32_t>(((arena_blocks_.size() - 1) * ARENA_BLOCK + start) / 4);
  arena_used_ = start + need;
}

std::string_view ScanTree::name(const ScanNode& node) const {
  std::size_t offset = std::size_t{node.name_pos} * 4;
  const char* base = arena_blocks_[offset / ARENA_BLOCK].get() + offset % ARENA_BLOCK;
  if (node.name_len != NAME_LEN_LONG) return {base, node.name_len};
  std::uint32_t length;
  std::memcpy(&length, base, 4);
  return {base + 4, length};
}

void ScanTree::add_totals(std::uint32_t start, std::int64_t size_delta, std::uint32_t files_delta) {
  for (std::uint32_t index = start; index != NO_NODE;) {
    if (index >= count_) fatal("scan tree: index outside the tree");
    ScanNode& node = at(index);
    // Sizes stay below 2^63 on any real disk; saturate rather than wrap.
    std::int64_t sum;
    if (__builtin_add_overflow(node.size, size_delta, &sum)) sum = size_delta > 0 ? INT64_MAX : 0;
    node.size = sum < 0 ? 0 : sum;
    node.files += files_delta;
    index = node.parent;
  }
}

void ScanTree::set_flags(std::uint32_t index, std::uint8_t flags) {
  if (index >= count_) fatal("scan tree: index outside the tree");
  at(index).flags |= flags;
}

const ScanNode& ScanTree::node(std::uint32_t index) const {
  if (index >= count_) fatal("scan tree: index outside the tree");
  return at(index);
}

}  // namespace hsc
