// What changed between two scans of one folder. Entries are matched by
// name and kind below matched folders, the roots always with each other, in
// one pass over both trees; a folder of the newer scan whose subtree holds
// no change is known as such, so that the views list only what changed.
//
// Each node of either scan has an id: a node of the newer scan its own
// index, a node found only in the older scan the newer scan's count plus its
// index. Ids stay valid for the life of the diff.
//
// A file is compared by its own size, whichever of its names holds its
// bytes in each scan; a folder by its total, in which a file of several
// names counts once. Scans list a folder's entries in their own order, so
// the name that holds a file's bytes may differ between them: where the
// older scan's holder is in the newer one too, it holds them there as well,
// and folders are compared on that count. A name that is new or gone weighs
// what it added to its folders: nothing for a further name of a file.
//
// A scan saved by an earlier version holds per folder one group of its
// smaller files (`HeldTree::grouped()`). Against a scan of every file, the
// files that could have been in a folder's group are compared with the
// group as a whole, not listed as new or removed one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/model/held_tree.h"

namespace hsc::app {

constexpr std::uint32_t NO_NODE = 0xFFFFFFFF;

enum class Change : std::uint8_t { Same, Grew, Shrank, New, Removed };
const char* change_name(Change change);

// The bytes of a growth, without its sign.
std::uint64_t magnitude(std::int64_t growth);

struct DiffItem {
  std::uint32_t id = 0;
  std::uint32_t old_node = NO_NODE;  // NO_NODE for a new entry
  std::uint32_t new_node = NO_NODE;  // NO_NODE for a removed one
  std::int64_t growth = 0;           // new size less old size
  Change change = Change::Same;
};

class TreeDiff {
 public:
  // The trees must outlive the diff, which holds them.
  TreeDiff(std::shared_ptr<const HeldTree> older, std::shared_ptr<const HeldTree> newer,
           std::size_t biggest_kept = 200);

  const HeldTree& older() const { return *old_; }
  const HeldTree& newer() const { return *new_; }

  DiffItem root() const { return item(0); }
  bool valid(std::uint32_t id) const;
  // The item of a valid id.
  DiffItem item(std::uint32_t id) const;
  std::string_view name(const DiffItem& item) const;
  NodeKind kind(const DiffItem& item) const;
  std::uint64_t old_size(const DiffItem& item) const;
  std::uint64_t new_size(const DiffItem& item) const;
  bool denied(const DiffItem& item) const;
  // True when exactly one scan grouped its smaller files, so that groups
  // stand for files of the other scan.
  bool groups_compared() const { return old_->grouped() != new_->grouped(); }
  // For a group so compared: how many files the other scan has in its
  // place; nothing for any other item.
  std::optional<std::uint32_t> files_in_place_of(const DiffItem& item) const;

  // The children that changed, or hold a change, the largest change first
  // (by its size whatever its sign), then by name.
  std::vector<DiffItem> changed_children(const DiffItem& item) const;
  bool has_changed_children(const DiffItem& item) const;
  // From the root down to the item, both included.
  std::vector<DiffItem> ancestors(std::uint32_t id) const;

  // Bytes that changed, grown plus shrunk, each counted where it changed:
  // in a file, a group of files, a folder's own size, or a whole folder
  // that is new or gone. Every folder's growth is at most this in size.
  std::uint64_t changed_bytes() const { return changed_bytes_; }
  // The same for one item: the bytes that changed in it and below it (a new
  // or removed item's whole size), at least its growth in size.
  std::uint64_t changed_bytes(const DiffItem& item) const;
  std::uint64_t new_count() const { return new_count_; }
  std::uint64_t removed_count() const { return removed_count_; }
  // The largest single changes (files, groups, whole new or removed
  // folders), the largest first.
  const std::vector<DiffItem>& biggest() const { return biggest_; }

 private:
  // What a group of smaller files of one scan stands for in the other.
  struct GroupSum {
    std::uint64_t size = 0;
    std::uint32_t files = 0;
  };
  DiffItem make(std::uint32_t old_node, std::uint32_t new_node) const;
  void sizes(std::uint32_t old_node, std::uint32_t new_node, std::uint64_t& before, std::uint64_t& after) const;
  const GroupSum* group_sum(std::uint32_t old_node, std::uint32_t new_node) const;
  // An older node with no partner that is listed as a change.
  bool old_only_changed(std::uint32_t old_node) const;
  void absorb_into_groups(std::uint32_t new_folder, std::uint32_t old_folder);
  // A newer node's size as compared: a folder's total, a file's own size.
  std::uint64_t new_total(std::uint32_t i) const;
  // What a newer node adds to its folder as compared.
  std::uint64_t new_weight(std::uint32_t i) const;
  // Has the older scan's holder of each file's bytes hold them in the newer
  // one too, where both name it.
  void align_holders();
  void match_all(std::size_t biggest_kept);
  void mark_changed();

  std::shared_ptr<const HeldTree> old_, new_;
  std::vector<std::uint32_t> match_;      // newer node -> older node or NO_NODE
  std::vector<bool> old_matched_;         // older node has a partner
  std::vector<bool> changed_;             // newer node: it or something below it changed
  std::vector<std::uint64_t> changed_in_; // newer node with a partner: bytes changed in it
  // With exactly one grouped scan: the files of the other scan that a group
  // stands for, and each such group's sum by its id.
  std::vector<bool> absorbed_old_, absorbed_new_;
  std::unordered_map<std::uint32_t, GroupSum> group_sums_;
  // When a file's bytes are held at another name than in the newer scan:
  // each newer folder's total and file's weight as compared.
  std::vector<std::uint64_t> held_at_;
  std::uint64_t changed_bytes_ = 0;
  std::uint64_t new_count_ = 0, removed_count_ = 0;
  std::vector<DiffItem> biggest_;
};

}  // namespace hsc::app
