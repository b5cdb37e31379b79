// The command line proper: version, help and the scan command.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace hsc {

using platform::NativePath;

// Serves a list whose first element passed `is_console_command`.
std::uint32_t run_cli(std::span<const NativePath> args);

// The path the program reports and scans for a folder argument: its final
// path with links followed, or the argument as typed when that fails, in
// its plain form. Never fails.
NativePath resolve_folder(const NativePath& arg);

}  // namespace hsc
