/*
 * Lists a folder tree with a pool of workers to find files that may be duplicates. A worker opens
 * one folder, passes its large enough regular files to the sink and returns the subfolders through
 * `found` as new work. The counters are updated along the way, and the finished flag is set last,
 * after the pool has returned.
 */
#include "dupes/walk.h"

#include <thread>
#include <utility>
#include <vector>

#include "work/thread_count.h"
#include "work/thread_start.h"
#include "work/work_pool.h"

namespace hsc {
namespace {

// Folds ASCII letters only and ignores the locale, so the bytes of other UTF-8 characters stay as
// they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_folded(std::string_view name, std::string_view suffix) {
  // The name must be longer than the suffix: "Mail.app" can match, while a folder called just
  // ".app" does not and is entered.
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
    // This comparison is case-sensitive, unlike the one for suffixes: ".GIT" is entered, but
    // "Mail.APP" is skipped.
    if (name == skipped) return true;
  }
  for (std::string_view suffix : BUNDLE_SUFFIXES) {
    if (ends_with_folded(name, suffix)) return true;
  }
  return false;
}

namespace {

// A folder waiting to be listed.
struct WalkItem {
  platform::NativePath path;
  platform::HeldFolderRef parent;  // the folder holding this one, still open; may be null
};

// What a walker reuses from folder to folder.
struct WalkScratch {
  WalkScratch() {
    // Sizes must be current: they are checked again before any digest.
    reader.set_exact_metadata(true);
  }
  platform::FolderReader reader;
};

}  // namespace

void run_walk(const platform::NativePath& root, std::uint64_t min_size, std::size_t worker_count,
              WalkCounters& counters, const CandidateSink& sink) {
  if (min_size == 0) min_size = 1;
  auto walk_folder = [&](WalkScratch& scratch, WalkItem item, std::vector<WalkItem>& found) {
    platform::FolderReader& reader = scratch.reader;
    const platform::NativePath& folder = item.path;
    // The root may be given as a link; below it nothing is followed.
    if (reader.open(folder, folder == root, 0, item.parent)) {
      // A folder that cannot be opened is counted and given up; the other folders are still
      // walked.
      counters.unreadable_folders.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    platform::FolderEntry entry;
    while (reader.next(entry)) {
      if (entry.type == platform::EntryType::Folder) {
        if (!is_skipped_folder(platform::to_text(entry.name))) {
          // The parent stays null for now and is filled in once the listing is over.
          found.push_back({platform::join_path(folder, entry.name), {}});
        }
        continue;
      }
      if (!entry.regular) continue;
      counters.files.fetch_add(1, std::memory_order_relaxed);
      counters.bytes.fetch_add(entry.length, std::memory_order_relaxed);
      if (entry.length < min_size) continue;
      sink(DupeCandidate{platform::to_text(platform::join_path(folder, entry.name)), entry.length,
                         entry.modified < 0 ? 0 : entry.modified, entry.device, entry.file_id, entry.links});
    }
    // The listing broke off partway. Files already passed on stay counted, and the subfolders
    // found so far are still walked.
    if (reader.error()) counters.unreadable_folders.fetch_add(1, std::memory_order_relaxed);
    if (!found.empty()) {
      // Taken before the reader closes, and only when there are subfolders to use it; they all get
      // the same reference.
      platform::HeldFolderRef held = reader.hold();
      for (WalkItem& sub : found) sub.parent = held;
    }
    reader.close();
  };
  run_work_pool<WalkScratch>(WalkItem{root, {}}, worker_count, "spawn walker", walk_folder);
  counters.finished.set();
}

std::shared_ptr<WalkCounters> start_walk(const platform::NativePath& root, std::uint64_t min_size,
                                         CandidateSink sink) {
  auto counters = std::make_shared<WalkCounters>();
  // Everything is captured by value because the thread is detached and can outlive this call; its
  // share of the counters keeps them alive even if the caller drops its own.
  std::thread thread = spawn_thread("spawn walk thread", [root, min_size, counters, sink = std::move(sink)] {
    platform::name_this_thread("walk");
    run_walk(root, min_size, scan_thread_count(root), *counters, sink);
  });
  thread.detach();
  return counters;
}

}  // namespace hsc
