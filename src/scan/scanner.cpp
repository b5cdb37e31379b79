/*
 * Runs a scan from start to finish: it measures the volume, fills the tree from the file table or
 * by a pool of folder workers, adds the hidden space and then signals the end. `start_scan` does
 * this on a detached thread, which shares the tree and the progress with the caller through the
 * handle.
 */
#include "scan/scanner.h"

#include <thread>
#include <utility>
#include <vector>

#include "scan/read_folder.h"
#include "scan/table_scan.h"
#include "scan/volume.h"
#include "work/thread_count.h"
#include "work/thread_start.h"
#include "work/work_pool.h"

namespace hsc {

void walk_folders(const platform::NativePath& path, FolderSink& sink, ScanProgress& progress,
                  std::size_t worker_count) {
  // A whole NTFS volume is read from its file table when it may be; the
  // folders are walked when it may not, or when the table looks wrong.
  if (platform::is_volume_root(path) && scan_volume_table(path, sink, progress).table) return;
  // A refused table has filed nothing into the sink, so the walk starts afresh at the root.
  run_work_pool<FolderScratch>(WorkItem{sink.root(), path, 0, nullptr}, worker_count, "spawn scan worker",
                               [&](FolderScratch& scratch, WorkItem item, std::vector<WorkItem>& found) {
                                 read_folder(item, sink, progress, scratch, found);
                               });
}

void run_scan(const platform::NativePath& path, SharedTree& tree, ScanProgress& progress,
              std::size_t worker_count) {
  // Measured first, because the threshold is needed by the sink and the table scan loads
  // `volume_used` from the progress.
  VolumeMeasure volume = measure_volume(path, progress);
  ScanParams params{volume.small_threshold};
  TreeSink sink(tree, params);
  walk_folders(path, sink, progress, worker_count);
  add_hidden_space(volume, tree);
  // Must stay last: readers take the tree as complete once this is set.
  progress.finished.set();
}

ScanHandle start_scan(const platform::NativePath& path, std::string_view display_name) {
  ScanHandle handle{std::make_shared<SharedTree>(platform::to_text(path), display_name),
                    std::make_shared<ScanProgress>()};
  // The lambda owns copies of the path and both shared pointers, so the detached thread may
  // outlive the caller's handle.
  std::thread thread = spawn_thread("spawn scan thread", [path, tree = handle.tree, progress = handle.progress] {
    platform::name_this_thread("scan");
    run_scan(path, *tree, *progress, scan_thread_count(path));
  });
  thread.detach();
  return handle;
}

}  // namespace hsc
