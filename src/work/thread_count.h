// How many workers a scan or a duplicate walk runs.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/platform.h"

namespace hsc {

// No more workers than this, whatever HSC_THREADS asks for: the work waits on
// the disk and the kernel long before that.
inline constexpr std::size_t MAX_THREADS = 256;

// Workers for a folder on a network or user-space file system, where every
// listing and every entry's facts wait for a round trip: enough requests in
// flight to hide the latency, though each worker costs little but its stack.
inline constexpr std::size_t REMOTE_THREADS = 64;

// The number of workers for the tree at `path`: HSC_THREADS when it is a
// number (at most MAX_THREADS); else REMOTE_THREADS on a remote volume, and
// the processor count clamped to 4..8 on a local one.
std::size_t scan_thread_count(const platform::NativePath& path);

// The rule behind `scan_thread_count`, given the variable, the processor
// count and whether the volume is remote.
std::size_t thread_count_from(const std::optional<platform::NativePath>& setting, unsigned processors,
                              bool remote = false);

}  // namespace hsc
