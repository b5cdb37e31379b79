// The one door to the operating system. The core of the program includes
// this header and never a system header; posix/ and windows/ each implement
// it once, and the build picks one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hsc::platform {

// A path or argument in the platform's own form: raw bytes on POSIX; on
// Windows the UTF-16 text held as WTF-8, so that unpaired surrogates survive
// the round trip. What is shown to people is `to_text` of it.
using NativePath = std::string;

// Lossy UTF-8 text of a native string: every sequence that is not valid
// Unicode becomes U+FFFD.
std::string to_text(std::string_view native);

// True when the native string is valid Unicode text.
bool is_text(std::string_view native);

// The value of an environment variable, or nothing when it is not set.
std::optional<NativePath> environment_variable(const char* name);

// The canonical absolute path of an existing object, links followed.
std::optional<NativePath> final_path(const NativePath& path);

// True when the path names an existing folder, links followed; any failure is
// false.
bool is_folder(const NativePath& path);

// The full path of the running executable.
std::optional<NativePath> executable_path();

// The parent path joined with one component, with one separator between them.
NativePath join_path(std::string_view parent, std::string_view name);

// The separator that `join_path` puts between components.
char path_separator();

enum class ChildStreams { Inherit, Null };

// Starts a program with an argument list (without the program's own name);
// the environment and the working folder are inherited.
struct Child {
  std::uintptr_t handle = 0;
};
std::error_code start_child(const NativePath& program, const std::vector<NativePath>& args,
                            ChildStreams streams, Child& child);

// Waits without limit for a child to end and gives its exit status.
std::error_code wait_child(Child& child, std::uint32_t& status);

// Lets a child go on alone: the caller will not wait for it.
void release_child(Child& child);

// "{message} (os error {code})" for an error of the operating system.
std::string error_text(std::error_code error);

// Writes everything to standard output or standard error; errors are ignored.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// True when standard error is a terminal.
bool stderr_is_terminal();

// Processors this process may run on; 0 when unknown.
unsigned processor_count();

// Ends the process at once with the status, without running destructors.
[[noreturn]] void exit_now(int status);

}  // namespace hsc::platform
