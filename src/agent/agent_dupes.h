// "--agent dupes-list" and "--agent dupes-hash".
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hsc {

// Streams every file of at least `min_size` bytes (and at least 1) under the
// folder as F records, with P progress records, and ends with "D".
std::uint32_t agent_dupes_list(const platform::NativePath& path, std::uint64_t min_size);

// Answers digest requests read line by line from standard input.
std::uint32_t agent_dupes_hash();

}  // namespace hsc
