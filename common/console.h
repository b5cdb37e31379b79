// Standard output and standard error, as both programs write them.
#pragma once

#include <string_view>

namespace hsc::common {

// Writes everything, or stops at the first failure: a reader that went away
// must not stop the work, nor be told twice. On a Windows console the text
// goes out as UTF-16, so that it shows whatever the console's code page.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// True when standard output, or standard error, is a terminal (on Windows
// also an MSYS or Cygwin terminal, which attaches through a pipe).
bool stdout_is_terminal();
bool stderr_is_terminal();

}  // namespace hsc::common
