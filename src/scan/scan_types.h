// What the parts of a scan share: the tree behind its lock, and the folders
// waiting to be read.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "platform/platform.h"
#include "tree/scan_tree.h"

namespace hsc {

// The tree of one scan with the readers-writer lock that guards it.
struct SharedTree {
  SharedTree(std::string_view root_path, std::string_view display_name)
      : tree(root_path, display_name) {}
  std::shared_mutex lock;
  ScanTree tree;
};

// A listed folder whose subfolders wait in the queue: its path, once for all
// of them, and the folder itself while it is held open.
struct ParentFolder {
  platform::NativePath path;
  platform::HeldFolderRef held;
};

// One folder waiting to be read.
struct WorkItem {
  std::uint32_t node;
  platform::NativePath name;  // native; the whole path for the root
  std::uint64_t device = 0;   // the folder's device when known, else 0
  std::shared_ptr<const ParentFolder> parent;  // null for the root
};

}  // namespace hsc
