// The groups of equal files in the order every output shows them, with the
// space each gives back. The command line's text and JSON and the keep plan
// all walk the groups in this one order.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/dupes/dupe_engine.h"
#include "frontend/dupes/reclaim.h"

namespace hsc::app {

struct ShownGroup {
  std::uint64_t size = 0;             // bytes of one file
  std::vector<std::uint32_t> files;   // candidates, by path
  // Space on disk to reclaim (see space_to_reclaim): counted in bytes by
  // shown_groups, on disk once measure_on_disk has asked.
  std::uint64_t reclaim = 0;
};

// The groups in the order they are shown: the most space to reclaim first
// (size times the copies beyond the first), then the larger files, then by
// their first path.
std::vector<ShownGroup> shown_groups(const DupeResult& result);

// Sets each group's `reclaim` from its copies' space on disk.
void measure_on_disk(std::vector<ShownGroup>& groups, const CandidateList& candidates, const DiskSize& disk_size);

}  // namespace hsc::app
