// Opening a path that is too long for one system call.
#pragma once

#include "platform/platform.h"

namespace hsc::platform {

// Opens a path longer than PATH_MAX a piece of at most half of PATH_MAX at a
// time, each piece relative to the one before; `flags` apply to the last
// piece. A descriptor, or -1 with errno set.
int open_long_path(const NativePath& path, int flags);

}  // namespace hsc::platform
