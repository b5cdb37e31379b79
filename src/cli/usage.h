// The fixed texts of the command line.
#pragma once

#include <string_view>

namespace hsc {

// The usage text, 16 lines, each ending in a line feed.
extern const std::string_view USAGE;

// "hoardscanner 2.6.1\n".
extern const std::string_view VERSION_LINE;

}  // namespace hsc
