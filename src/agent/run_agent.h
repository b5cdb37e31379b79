// "--agent": the record protocol spoken to the desktop front end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace hsc {

// Dispatches the agent's sub-commands; gives 0, 1 or 2.
std::uint32_t run_agent(std::span<const platform::NativePath> args);

// The min size of "dupes-list": its third argument as a number, 65536 when it
// is missing or not a number.
std::uint64_t dupes_min_size(std::span<const platform::NativePath> args);

inline constexpr std::uint64_t DEFAULT_MIN_SIZE = 65536;

}  // namespace hsc
