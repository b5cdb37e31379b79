#include "dupes/walk.h"

#include <vector>

namespace hsc {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_folded(std::string_view name, std::string_view suffix) {
  if (suffix.size() >= name.size()) return false;
  std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lower(tail[i]) != lower(suffix[i])) return false;
  }
  return true;
}

}  // namespace

bool is_skipped_folder(std::string_view name) {
  for (std::string_view skipped : SKIPPED_FOLDER_NAMES) {
    if (name == skipped) return true;
  }
  for (std::string_view suffix : BUNDLE_SUFFIXES) {
    if (ends_with_folded(name, suffix)) return true;
  }
  return false;
}

void walk_worker(const WalkContext& context) {
  WalkQueue& queue = context.queue;
  WalkCounters& counters = context.counters;
  std::uint64_t min_size = context.min_size == 0 ? 1 : context.min_size;
  platform::FolderReader reader;
  // Sizes must be current: they are checked again before any digest.
  reader.set_exact_metadata(true);
  std::vector<WalkItem> found;

  std::unique_lock lock(queue.mutex);
  for (;;) {
    queue.wake.wait(lock, [&] { return !queue.items.empty() || queue.busy == 0; });
    if (queue.items.empty()) {
      queue.wake.notify_all();
      return;
    }
    WalkItem item = std::move(queue.items.front());
    queue.items.pop_front();
    ++queue.busy;
    lock.unlock();

    const platform::NativePath& folder = item.path;
    found.clear();
    // The root may be given as a link; below it nothing is followed.
    if (reader.open(folder, folder == context.root, 0, item.parent)) {
      counters.unreadable_folders.fetch_add(1, std::memory_order_relaxed);
    } else {
      platform::FolderEntry entry;
      while (reader.next(entry)) {
        if (entry.type == platform::EntryType::Folder) {
          if (!is_skipped_folder(platform::to_text(entry.name))) {
            found.push_back({platform::join_path(folder, entry.name), {}});
          }
          continue;
        }
        if (!entry.regular) continue;
        counters.files.fetch_add(1, std::memory_order_relaxed);
        counters.bytes.fetch_add(entry.length, std::memory_order_relaxed);
        if (entry.length < min_size) continue;
        context.sink(DupeCandidate{platform::to_text(platform::join_path(folder, entry.name)), entry.length,
                                   entry.modified < 0 ? 0 : entry.modified, entry.device, entry.file_id,
                                   entry.links});
      }
      if (reader.error()) counters.unreadable_folders.fetch_add(1, std::memory_order_relaxed);
      if (!found.empty()) {
        platform::HeldFolderRef held = reader.hold();
        for (WalkItem& sub : found) sub.parent = held;
      }
      reader.close();
    }
    item.parent.reset();

    lock.lock();
    for (WalkItem& sub : found) queue.items.push_back(std::move(sub));
    --queue.busy;
    // One idle walker woken per new folder; all of them once the walk is done.
    if (queue.items.empty() && queue.busy == 0) {
      queue.wake.notify_all();
    } else {
      for (std::size_t i = 0; i < found.size(); ++i) queue.wake.notify_one();
    }
  }
}

}  // namespace hsc
