// "--agent scan <path>": progress records while the scan runs, then every
// node of the finished tree.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hsc {

std::uint32_t agent_scan(const platform::NativePath& path);

}  // namespace hsc
