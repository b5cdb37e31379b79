/*
 * Works out a group's reclaimable space from the disk figure of each copy.
 */
#include "frontend/dupes/reclaim.h"

#include <algorithm>
#include <numeric>

namespace hsc::app {

std::uint64_t space_to_reclaim(std::span<const std::uint64_t> disks) {
  if (disks.empty()) return 0;
  std::uint64_t all = std::accumulate(disks.begin(), disks.end(), std::uint64_t{0});
  // Copies of 4096, 4096 and 8192 bytes give 16384 - 8192 = 8192.
  return all - *std::max_element(disks.begin(), disks.end());
}

std::uint64_t copy_disk(const DiskSize& disk_size, const std::string& path, std::uint64_t size) {
  if (!disk_size) return size;
  return disk_size(path).value_or(size);
}

}  // namespace hsc::app
