/*
 * Builds the display list from the engine's index ranges: files are sorted within each group
 * first, because the order of the groups falls back on comparing those sorted lists.
 * measure_on_disk may then replace the reclaim figures.
 */
#include "frontend/dupes/shown_groups.h"

#include <algorithm>

namespace hsc::app {
namespace {

// Three files of 100 bytes give 200.
std::uint64_t reclaimable(const ShownGroup& g) { return g.size * (g.files.size() - 1); }

}  // namespace

std::vector<ShownGroup> shown_groups(const DupeResult& result) {
  const CandidateList& candidates = result.candidates;
  auto by_path = [&](std::uint32_t a, std::uint32_t b) { return candidates.path_less(a, b); };
  std::vector<ShownGroup> groups(result.groups.count());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::uint32_t p = result.groups.starts[g]; p < result.groups.starts[g + 1]; ++p) {
      std::uint32_t c = result.groups.members[p];
      groups[g].size = candidates.size(c);
      groups[g].files.push_back(c);
    }
    std::sort(groups[g].files.begin(), groups[g].files.end(), by_path);
    groups[g].reclaim = reclaimable(groups[g]);
  }
  std::sort(groups.begin(), groups.end(), [&](const ShownGroup& a, const ShownGroup& b) {
    // Two files of 200 bytes tie with three of 100 at 200 bytes, and the larger files go first.
    if (reclaimable(a) != reclaimable(b)) return reclaimable(a) > reclaimable(b);
    if (a.size != b.size) return a.size > b.size;
    return std::lexicographical_compare(a.files.begin(), a.files.end(), b.files.begin(), b.files.end(), by_path);
  });
  return groups;
}

// Leaves the order as it is, so the groups stay sorted by byte counts even where the disk figures
// differ.
void measure_on_disk(std::vector<ShownGroup>& groups, const CandidateList& candidates, const DiskSize& disk_size) {
  std::vector<std::uint64_t> disks;
  for (ShownGroup& g : groups) {
    disks.clear();
    for (std::uint32_t c : g.files) disks.push_back(copy_disk(disk_size, candidates.path(c), g.size));
    g.reclaim = space_to_reclaim(disks);
  }
}

}  // namespace hsc::app
