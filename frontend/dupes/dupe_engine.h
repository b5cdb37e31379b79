// Finds files of equal content under a folder through the agent: one
// dupes-list, then partial digests of every file whose size has a twin, then
// full digests where the partial one did not read the whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/exclusions.h"
#include "frontend/agent_client/child_set.h"
#include "frontend/dupes/candidates.h"

namespace hsc::app {

struct DupeOptions {
  std::string folder;       // passed to the agent as it was given
  std::string path_prefix;  // the text the agent's paths start with: the folder and a separator
  std::uint64_t min_size = 1;
  unsigned hashers = 1;     // dupes-hash children at most, on a local volume
  // Whether the folder is on a network or user-space volume, which gets more
  // hashers fed further ahead. Unset: HSC_DUPES_VOLUME ("local" or "remote")
  // when set, or else the volume is asked.
  std::optional<bool> remote;
  // Whether files larger than a partial digest reads are digested whole.
  // Without, their groups are candidates that agree on a part only: for a
  // caller that compares their bytes itself before acting on them, so that
  // each file is read once.
  bool full_digests = true;
  // Files left out before grouping: those the exclusions match below the
  // folder (the file, or a folder on its path), and, when `device` is not
  // 0, those on another device than this one (where the walk says).
  Exclusions exclusions;
  std::uint64_t device = 0;
};

enum class DupeStage { Listing, Partial, Full };

struct DupeProgress {
  DupeStage stage = DupeStage::Listing;
  std::uint64_t done = 0;   // files listed, or digests received
  std::uint64_t total = 0;  // digests asked for (0 while listing)
};

// Groups of equal files: group g holds members[starts[g]] up to
// members[starts[g + 1]], candidate indices, one name per file.
struct DupeGroups {
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> starts{0};
  std::size_t count() const { return starts.size() - 1; }
};

struct DupeResult {
  CandidateList candidates{""};
  DupeGroups groups;
  std::uint64_t listed = 0;      // names the walk listed, less those left out
  std::uint64_t excluded = 0;    // names left out by the exclusions or the device
  std::uint64_t skipped = 0;     // files left out: every name holds U+FFFD
  std::uint64_t unreadable = 0;  // files left out: the agent could not digest them
  std::string error;             // set when the run failed
};

DupeResult find_dupes(ChildSet& children, const DupeOptions& options,
                      const std::function<void(const DupeProgress&)>& progress = {});

// The candidates of one list, merged by file and grouped by size: names of
// one file (same device and file id, where the file id is known) count once
// and are represented by the least of their clean names; files whose every
// name is doubtful are counted in `skipped`; only sizes with two files or
// more form groups.
DupeGroups group_by_size(const CandidateList& candidates, std::uint64_t& skipped);

}  // namespace hsc::app
