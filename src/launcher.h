// A copy of the program named *.com forwards everything to its sibling
// *.exe in the same folder. On Windows the .com copy is the console-subsystem
// face of a windowed program; elsewhere it only ever acts under such a name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace hsc {

// True when the first argument is exactly one of "-h", "-V", "scan", "help",
// "--help", "--version": a command of the console, whose launcher waits.
bool is_console_command(std::span<const platform::NativePath> args);

// The sibling to run when the program file is named *.com (any case), or
// nothing when the program is not a launcher.
std::optional<platform::NativePath> launcher_sibling(std::string_view program_path);

// Declines (nothing) unless the program runs under a launcher name; otherwise
// runs the sibling and gives the status to end with.
std::optional<std::uint32_t> run_launcher(const std::vector<platform::NativePath>& args);

}  // namespace hsc
