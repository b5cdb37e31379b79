// The one number syntax of the program's inputs: an optional single "+",
// then one or more ASCII digits, the value below 2^64. Options, min sizes,
// thread counts and request sizes all use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hsc {

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace hsc
