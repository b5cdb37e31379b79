// The duplicate candidate walk: several walkers share one queue of folders,
// never follow links, skip folders not worth looking into (version-control
// stores, caches, system folders, application bundles), and hand every
// regular file of at least the minimum size to a sink.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace hsc {

struct DupeCandidate {
  std::string path;       // lossy text of the file's full path
  std::uint64_t size;     // length in bytes
  std::int64_t modified;  // last write, seconds since 1970; 0 before that
  std::uint64_t device;   // with `file_id` tells hard links apart (0 where unknown)
  std::uint64_t file_id;
  std::uint32_t links;
};

struct WalkCounters {
  std::atomic<std::uint64_t> files{0};  // regular files seen, candidates or not
  std::atomic<std::uint64_t> bytes{0};  // their sizes
  std::atomic<std::uint64_t> unreadable_folders{0};
};

// Folders waiting to be listed; `busy` counts folders taken whose subfolders
// are not yet queued.
struct WalkItem {
  platform::NativePath path;
  platform::HeldFolderRef parent;  // the folder holding this one, still open; may be null
};

struct WalkQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<WalkItem> items;
  std::size_t busy = 0;
};

// Takes each candidate; called from several walkers at once.
using CandidateSink = std::function<void(DupeCandidate&&)>;

struct WalkContext {
  const platform::NativePath& root;  // the folder that seeded the queue
  WalkQueue& queue;
  std::uint64_t min_size;  // 0 acts as 1: empty files are never candidates
  WalkCounters& counters;
  const CandidateSink& sink;
};

inline constexpr std::array<std::string_view, 14> SKIPPED_FOLDER_NAMES = {
    ".git",     ".svn",        ".hg",
    "node_modules",            ".Trash",
    ".Trashes", ".Spotlight-V100", ".fseventsd",
    ".DocumentRevisions-V100", ".TemporaryItems",
    "$RECYCLE.BIN",            "System Volume Information",
    ".cache",   "__pycache__",
};

inline constexpr std::array<std::string_view, 10> BUNDLE_SUFFIXES = {
    ".app", ".framework", ".bundle", ".plugin", ".kext", ".appex", ".xpc", ".dSYM", ".xcarchive", ".pkg",
};

// True when the walk does not enter a folder of this name.
bool is_skipped_folder(std::string_view name);

// The body of one walker thread; returns when the whole tree has been walked.
void walk_worker(const WalkContext& context);

}  // namespace hsc
