// The duplicate candidate walk: several walkers share one queue of folders,
// never follow links, skip folders not worth looking into (version-control
// stores, caches, system folders, application bundles), and hand every
// regular file of at least the minimum size to a sink.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "work/finished.h"

namespace hsc {

struct DupeCandidate {
  std::string path;       // lossy text of the file's full path
  std::uint64_t size;     // length in bytes
  std::int64_t modified;  // last write, seconds since 1970; 0 before that
  std::uint64_t device;   // with `file_id` tells hard links apart (0 where unknown)
  std::uint64_t file_id;
  std::uint32_t links;
};

// Live counters of a walk, readable from any thread without a lock.
struct WalkCounters {
  std::atomic<std::uint64_t> files{0};  // regular files seen, candidates or not
  std::atomic<std::uint64_t> bytes{0};  // their sizes
  std::atomic<std::uint64_t> unreadable_folders{0};
  // Set once every walker has ended and no candidate is still to come.
  Finished finished;
};

// Takes each candidate; called from several walkers at once.
using CandidateSink = std::function<void(DupeCandidate&&)>;

// Walks the tree under `root` on `worker_count` walkers (0 means one) and
// returns when it is done, with `counters.finished` set. Files of at least
// `min_size` bytes go to the sink; a `min_size` of 0 acts as 1, so empty
// files are never candidates.
void run_walk(const platform::NativePath& root, std::uint64_t min_size, std::size_t worker_count,
              WalkCounters& counters, const CandidateSink& sink);

// Starts the walk on its own thread with `scan_thread_count(root)` walkers and
// returns at once; the caller polls the counters until `finished` is set.
// The sink must stay valid until then.
std::shared_ptr<WalkCounters> start_walk(const platform::NativePath& root, std::uint64_t min_size,
                                         CandidateSink sink);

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

}  // namespace hsc
