// Builds the model of a scanned folder from its entries, which arrive folder
// by folder in whatever order the scan's workers listed them: the scanned
// folder itself first, then, for each listed folder, its entries. The folder
// entries are numbered in the order they are added (1, 2, ...; the scanned
// folder is 0), and a folder's listing names it by that number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/model/held_tree.h"

namespace hsc::app {

struct ModelEntry {
  NodeKind kind = NodeKind::File;  // Dir or File from a scan; a Hidden entry may hold others
  std::uint64_t size = 0;          // on disk
  std::uint64_t apparent = 0;
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  std::uint64_t links = 1;
  std::int64_t modified = 0;  // seconds since 1970
  std::int64_t changed = 0;   // nanoseconds since 1970
  std::uint32_t files = 0;    // a group of smaller files (from a scan saved by an earlier version): how many
  std::string_view name;
};

class ModelBuilder {
 public:
  // The scanned folder itself; first, and once.
  bool root(const ModelEntry& entry);
  // The listing of folder number `folder` begins; its entries follow.
  bool listed(std::uint64_t folder, bool denied);
  // One entry of the folder listed last.
  bool add(const ModelEntry& entry);
  // Lays the tree out, counts each file once and sums the folders. Space
  // the volume uses beyond what was found (`volume_used` is 0 unless the
  // scanned folder is a volume's root) is shown as hidden space.
  std::optional<HeldTree> finish(std::uint64_t volume_used);

  const std::string& error() const { return error_; }
  std::uint64_t entries() const { return pending_.size(); }

 private:
  struct Pending {
    HeldTree::Node node;      // `name` is the offset in `names_`
    std::uint32_t name_size;
    std::uint32_t folder;     // a folder's number; 0 for files
  };
  struct Listing {
    std::uint32_t begin = 0, end = 0;  // its entries in `pending_`
    bool listed = false, denied = false;
  };
  bool fail(std::string message);
  bool push(const ModelEntry& entry);

  std::vector<Pending> pending_;
  std::string names_;
  std::vector<Listing> listings_;  // by folder number
  std::uint32_t folders_ = 1;      // numbers handed out, the root's included
  std::uint32_t current_ = 0;      // the folder whose entries come now
  bool in_listing_ = false;
  std::uint64_t device_ = 0;
  std::string error_;
};

}  // namespace hsc::app
