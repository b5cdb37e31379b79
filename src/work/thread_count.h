// How many workers a scan or a duplicate walk runs.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/platform.h"

namespace hsc {

// No more workers than this, whatever HSC_THREADS asks for: the work waits on
// the disk and the kernel long before that.
inline constexpr std::size_t MAX_THREADS = 256;

// The number of workers: HSC_THREADS when it is a number (at most
// MAX_THREADS), else the processor count clamped to 4..8.
std::size_t scan_thread_count();

// The rule behind `scan_thread_count`, given the variable and the processor count.
std::size_t thread_count_from(const std::optional<platform::NativePath>& setting, unsigned processors);

}  // namespace hsc
