// When a whole volume is scanned, the volume's used space sets the size of
// the files that may be nodes of their own, and whatever the scan could not
// read is shown as "Hidden space" so that the root's size equals the used
// space.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "scan/progress.h"
#include "scan/scan_types.h"

namespace hsc {

inline constexpr std::uint64_t DEFAULT_SMALL_THRESHOLD = 32768;

struct VolumeMeasure {
  bool accounted = false;  // a volume root whose space could be read
  std::uint64_t used = 0;
  std::uint64_t small_threshold = DEFAULT_SMALL_THRESHOLD;
};

// used / 4,000,000, kept within 16384..1048576.
std::uint64_t small_threshold_for(std::uint64_t used);

// Measures the volume before the workers start; sets `progress.volume_used`
// for a volume root.
VolumeMeasure measure_volume(const platform::NativePath& path, ScanProgress& progress);

// The rule behind `measure_volume`, given what the platform said.
VolumeMeasure volume_measure_from(bool is_root, const std::optional<platform::VolumeSpace>& space);

// Adds the space no entry explains under the root, after the workers ended.
void add_hidden_space(const VolumeMeasure& measure, SharedTree& shared);

}  // namespace hsc
