// A scan runs in the background: `start_scan` returns at once, the "scan"
// thread runs a pool of workers over a first-in-first-out queue of folders,
// and the caller polls the progress until `finished` is set, then reads the
// tree under the read lock.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "platform/platform.h"
#include "scan/progress.h"
#include "tree/scan_tree.h"

namespace hsc {

// The tree of one scan with the readers-writer lock that guards it.
struct SharedTree {
  SharedTree(std::string_view root_path, std::string_view display_name)
      : tree(root_path, display_name) {}
  std::shared_mutex lock;
  ScanTree tree;
};

struct ScanHandle {
  std::shared_ptr<SharedTree> tree;
  std::shared_ptr<ScanProgress> progress;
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

// Starts the scan of `path` on its own thread. The root node is named
// `display_name`; the tree's root path is the path as text.
ScanHandle start_scan(const platform::NativePath& path, std::string_view display_name);

// No more workers than this, whatever HSC_THREADS asks for: the work waits on
// the disk and the kernel long before that.
inline constexpr std::size_t MAX_THREADS = 256;

// The number of workers: HSC_THREADS when it is a number (at most
// MAX_THREADS), else the processor count clamped to 4..8.
std::size_t scan_thread_count();

// The rule behind `scan_thread_count`, given the variable and the processor count.
std::size_t thread_count_from(const std::optional<platform::NativePath>& setting, unsigned processors);

// Runs the scan on the calling thread until it is finished; `start_scan` runs
// it on the "scan" thread. `worker_count` 0 means one worker.
void run_scan(const platform::NativePath& path, SharedTree& tree, ScanProgress& progress,
              std::size_t worker_count);

}  // namespace hsc
