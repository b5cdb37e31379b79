// Mode selection: askpass, console launcher, agent, command line, notice.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fatal.h"
#include "platform/platform.h"

namespace hsc {

// Chooses the one mode this process serves and runs it; gives the exit status.
std::uint32_t run_program(const std::vector<platform::NativePath>& args);

}  // namespace hsc
