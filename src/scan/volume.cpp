/*
 * Turns a volume's space figures into a small-file threshold and, once the scan's totals are in,
 * into nodes for the bytes no entry explained. The measure taken by measure_volume is handed to
 * add_hidden_space later, which does nothing unless it is marked accounted.
 */
#include "scan/volume.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace hsc {

std::uint64_t small_threshold_for(std::uint64_t used) {
  // 400 GB used gives 100,000; 10 GB gives 2,500, which is raised to 16,384.
  return std::clamp<std::uint64_t>(used / 4000000, 16384, 1048576);
}

VolumeMeasure volume_measure_from(bool is_root, const std::optional<platform::VolumeSpace>& space) {
  VolumeMeasure measure;
  if (!is_root || !space) return measure;
  measure.accounted = true;
  measure.used = space->total > space->free_to_caller ? space->total - space->free_to_caller : 0;
  measure.small_threshold = small_threshold_for(measure.used);
  return measure;
}

VolumeMeasure measure_volume(const platform::NativePath& path, ScanProgress& progress) {
  VolumeMeasure measure = volume_measure_from(platform::is_volume_root(path), platform::volume_space(path));
  if (measure.accounted) progress.volume_used.store(measure.used, std::memory_order_relaxed);
  return measure;
}

void add_hidden_space(const VolumeMeasure& measure, SharedTree& shared) {
  if (!measure.accounted) return;
  std::unique_lock lock(shared.lock);
  ScanTree& tree = shared.tree;
  auto scanned = static_cast<std::uint64_t>(tree.node(tree.root()).size);
  // Scanned sizes can reach or exceed the used space; the unsigned subtraction below would then
  // wrap.
  if (measure.used <= scanned) return;
  std::uint32_t hidden = tree.add_child(tree.root(), "Hidden space", EntryKind::Hidden, 0, 0);
  std::uint32_t unreadable =
      tree.add_child(hidden, "Unreadable folders and file system data", EntryKind::Hidden, 0, 0);
  std::uint64_t missing = std::min<std::uint64_t>(measure.used - scanned, std::numeric_limits<std::int64_t>::max());
  // Both nodes were added with size 0, so this one call lifts the inner node, its parent and the
  // root together.
  tree.add_totals(unreadable, static_cast<std::int64_t>(missing), 0);
}

}  // namespace hsc
