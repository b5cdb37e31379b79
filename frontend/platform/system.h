// What the front end needs from the operating system besides its children.
// posix/ and windows/ implement it; the build picks one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/paths.h"
#include "common/volume.h"

namespace hsc::app {

using common::executable_path;

// The agent program beside this executable: "hoardscanner", or
// "hoardscanner.exe" on Windows.
std::string agent_beside(const std::string& executable);

// Processors this process may run on; at least 1.
unsigned processor_count();

// Hands memory the process has freed back to the system, where the
// allocator keeps it for later (after a large tree or its copy is gone).
void return_free_memory();

// The value of an environment variable, when it is set.
std::optional<std::string> environment_variable(const char* name);

// Standard output and error, and the volume test, as the program has them.
using common::is_remote_volume;
using common::stderr_is_terminal;
using common::write_stderr;
using common::write_stdout;

// The text that the agent's walk of `folder` starts every path with: the
// folder as text (U+FFFD for what is not) and a separator.
std::string walk_prefix(const std::string& folder);

}  // namespace hsc::app
