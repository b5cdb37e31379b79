// "hoardscanner scan <folder> [options]".
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace hsc {

// Runs the scan command on the arguments after "scan"; gives 0, 1 or 2.
std::uint32_t scan_command(std::span<const platform::NativePath> args);

}  // namespace hsc
