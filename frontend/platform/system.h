// What the front end needs from the operating system besides its children.
// posix/ and windows/ implement it; the build picks one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hsc::app {

// The full path of the running executable (UTF-8, WTF-8 on Windows).
std::optional<std::string> executable_path();

// The agent program beside this executable: "hoardscanner", or
// "hoardscanner.exe" on Windows.
std::string agent_beside(const std::string& executable);

// Processors this process may run on; at least 1.
unsigned processor_count();

// True when `folder` is on a network or user-space file system, where every
// read waits for a round trip (NFS, SMB, 9P, FUSE and the like; on Windows a
// share or a mapped network drive). False when it cannot be told.
bool is_remote_volume(const std::string& folder);

// The value of an environment variable, when it is set.
std::optional<std::string> environment_variable(const char* name);

// True when standard error is a terminal.
bool stderr_is_terminal();

// Writes everything, or stops at the first failure (a reader that went away
// must not stop us, nor be told twice).
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// The text that the agent's walk of `folder` starts every path with: the
// folder as text (U+FFFD for what is not) and a separator.
std::string walk_prefix(const std::string& folder);

}  // namespace hsc::app
