// The few pieces of JSON the window's answers are made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hsc::app {

// A JSON string: quotes, backslashes and control characters escaped, and
// bytes that are not UTF-8 replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// "key": with a comma before it unless it opens its object.
void append_json_key(std::string& out, std::string_view key);

void append_json_number(std::string& out, std::uint64_t value);
// With a "-" before it when below 0.
void append_json_signed(std::string& out, std::int64_t value);

}  // namespace hsc::app
