// "--agent dupes-list" and "--agent dupes-hash".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dupes/hash.h"
#include "platform/platform.h"

namespace hsc {

// Streams every file of at least `min_size` bytes (and at least 1) under the
// folder as F records, with P progress records, and ends with "D".
std::uint32_t agent_dupes_list(const platform::NativePath& path, std::uint64_t min_size);

// One request line of dupes-hash: mode letter, TAB, size, TAB, escaped path.
struct HashRequest {
  HashMode mode;
  std::uint64_t size;
  std::string path;  // unescaped; may hold TABs
};

// The request of a line without its line end, or nothing when it is malformed.
std::optional<HashRequest> parse_hash_request(std::string_view line);

// Answers digest requests read line by line from standard input.
std::uint32_t agent_dupes_hash();

}  // namespace hsc
