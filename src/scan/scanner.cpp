#include "scan/scanner.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/number.h"
#include "scan/read_folder.h"
#include "scan/volume.h"
#include "thread_start.h"

namespace hsc {
namespace {

// Folders waiting to be read, shared by the workers of one scan. `busy`
// counts folders taken whose subfolders are not yet queued, so an empty queue
// with nothing busy means the whole tree has been read.
struct ScanQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<WorkItem> items;
  std::size_t busy = 0;
};

void scan_worker(ScanQueue& queue, SharedTree& tree, ScanProgress& progress, const ScanParams& params) {
  FolderScratch scratch;
  std::vector<WorkItem> found;
  std::unique_lock lock(queue.mutex);
  for (;;) {
    if (queue.items.empty()) {
      if (queue.busy == 0) {
        queue.wake.notify_all();
        return;
      }
      queue.wake.wait(lock);
      continue;
    }
    WorkItem item = std::move(queue.items.front());
    queue.items.pop_front();
    ++queue.busy;
    lock.unlock();

    found.clear();
    read_folder(item, tree, progress, params, scratch, found);

    lock.lock();
    for (WorkItem& sub : found) queue.items.push_back(std::move(sub));
    --queue.busy;
    // Wake as many idle workers as there is new work, or all of them when
    // the scan is done; waking all of them for every folder costs more
    // context switches than the folders themselves on a small machine.
    if (queue.items.empty() && queue.busy == 0) {
      queue.wake.notify_all();
    } else {
      for (std::size_t i = 0; i < found.size(); ++i) queue.wake.notify_one();
    }
  }
}

}  // namespace

std::size_t thread_count_from(const std::optional<platform::NativePath>& setting, unsigned processors) {
  if (setting && platform::is_text(*setting)) {
    if (std::optional<std::uint64_t> n = parse_decimal_u64(*setting);
        n && *n <= std::numeric_limits<std::size_t>::max()) {
      return static_cast<std::size_t>(std::min<std::uint64_t>(*n, MAX_THREADS));
    }
  }
  if (processors == 0) return 4;
  return std::clamp<std::size_t>(processors, 4, 8);
}

std::size_t scan_thread_count() {
  return thread_count_from(platform::environment_variable("HSC_THREADS"), platform::processor_count());
}

void run_scan(const platform::NativePath& path, SharedTree& tree, ScanProgress& progress,
              std::size_t worker_count) {
  VolumeMeasure volume = measure_volume(path, progress);
  ScanParams params{volume.small_threshold};

  ScanQueue queue;
  {
    std::shared_lock lock(tree.lock);
    queue.items.push_back({tree.tree.root(), path, 0, nullptr});
  }
  std::vector<std::thread> workers =
      spawn_threads("spawn scan worker", worker_count, [&] { scan_worker(queue, tree, progress, params); });
  for (std::thread& worker : workers) worker.join();

  add_hidden_space(volume, tree);
  progress.mark_finished();
}

ScanHandle start_scan(const platform::NativePath& path, std::string_view display_name) {
  ScanHandle handle{std::make_shared<SharedTree>(platform::to_text(path), display_name),
                    std::make_shared<ScanProgress>()};
  std::thread thread = spawn_thread("spawn scan thread", [path, tree = handle.tree, progress = handle.progress] {
    platform::name_this_thread("scan");
    run_scan(path, *tree, *progress, scan_thread_count());
  });
  thread.detach();
  return handle;
}

}  // namespace hsc
