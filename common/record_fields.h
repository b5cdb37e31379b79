// Text fields of the agent's records: escaped so that they never hold the
// TAB that separates fields nor the LF that ends a record.
#pragma once

#include <string>
#include <string_view>

namespace hsc {

// Backslash, TAB and LF become "\\", "\t" and "\n"; nothing else changes.
std::string escape_field(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// The reverse: "\n" gives LF, "\t" TAB, a backslash before any other
// character gives that character, and a backslash at the end is dropped.
std::string unescape_field(std::string_view field);

}  // namespace hsc
