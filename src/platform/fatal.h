// Internal failures end the process: a thread that cannot start, a broken
// invariant, running out of memory. Problems with single entries never come
// here; they are folded into the data.
#pragma once

#include <string_view>

namespace hsc {

inline constexpr int FATAL_STATUS = 101;

// Writes "hoardscanner: internal error: {message}" to standard error and ends
// the process with status 101. Safe to call from any thread.
[[noreturn]] void fatal(std::string_view message);

// Routes running out of memory and uncaught exceptions to `fatal`.
void install_fatal_handlers();

}  // namespace hsc
