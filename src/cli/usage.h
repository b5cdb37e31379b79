// The fixed texts of the command line.
#pragma once

#include <string_view>

namespace hsc {

// The usage text, 16 lines, each ending in a line feed.
extern const std::string_view USAGE;

// "hoardscanner" and the version, then a line feed.
extern const std::string_view VERSION_LINE;

// Writes "hoardscanner: {message}", a blank line and the usage to standard
// error.
void report_usage_error(std::string_view message);

}  // namespace hsc
