// hoardscanner-app: the desktop front end's engine, reached for now through
// its command line. It drives the `hoardscanner` beside it as an agent.
#pragma once

#include <string>
#include <vector>

namespace hsc::app {

// The arguments after the program's name; gives the exit status: 0 success,
// 1 a failed run (a folder that is not one, an agent that failed), 2 a usage
// error.
int run_app(const std::vector<std::string>& args);

extern const char* const USAGE;

}  // namespace hsc::app
