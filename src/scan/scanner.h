// A scan runs in the background: `start_scan` returns at once, the "scan"
// thread runs a pool of workers over a first-in-first-out queue of folders,
// and the caller polls the progress until `finished` is set, then reads the
// tree under the read lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "scan/progress.h"
#include "scan/read_folder.h"
#include "scan/scan_types.h"

namespace hsc {

struct ScanHandle {
  std::shared_ptr<SharedTree> tree;
  std::shared_ptr<ScanProgress> progress;
};

// Starts the scan of `path` on its own thread. The root node is named
// `display_name`; the tree's root path is the path as text.
ScanHandle start_scan(const platform::NativePath& path, std::string_view display_name);

// Runs the scan on the calling thread until it is finished; `start_scan` runs
// it on the "scan" thread, with `scan_thread_count` workers. `worker_count`
// 0 means one worker.
void run_scan(const platform::NativePath& path, SharedTree& tree, ScanProgress& progress,
              std::size_t worker_count);

// Lists every folder below `path` into `sink`, with `worker_count` workers
// (0 means one), or from the volume's file table where the scan of a whole
// volume may read it. Returns when all are listed.
void walk_folders(const platform::NativePath& path, FolderSink& sink, ScanProgress& progress,
                  std::size_t worker_count);

}  // namespace hsc
