// Content digests for telling equal-sized files apart. The cheap modes read
// only the head, the tail and a few samples of a large file; every mode first
// checks that the file still has the size the walk saw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hsc {

enum class HashMode {
  Partial,  // p: XXH3-128 of head and tail (and size) above 128 KiB, else of everything
  Sampled,  // q: XXH3-128 of head, 16 to 64 samples and tail (and size) above 4 MiB
  Full,     // f: XXH3-128 of everything
  Md5,      // m
  Sha1,     // s
};

// The mode of a request letter, or nothing.
std::optional<HashMode> hash_mode_from_letter(std::string_view letter);

inline constexpr std::uint64_t PARTIAL_LIMIT = 131072;
inline constexpr std::uint64_t SAMPLED_LIMIT = 4194304;
inline constexpr std::size_t HEAD_TAIL_BYTES = 65536;
inline constexpr std::size_t SAMPLE_BYTES = 32768;
inline constexpr std::size_t WHOLE_READ_BYTES = 1 << 20;

// Samples of the sampled form: n = size >> 25, kept within 16..64.
std::uint64_t sample_count(std::uint64_t size);
// Offset of sample i (1..n) in a file of `size` bytes.
std::uint64_t sample_offset(std::uint64_t size, std::uint64_t i, std::uint64_t n);

struct HashResult {
  std::vector<std::uint8_t> digest;  // empty when `error` is set
  std::string error;
};

// The digest of the file at `path` in `mode`, or why there is none:
// "changed while comparing" when its size is not `expected_size`, else the
// platform's message.
HashResult hash_file(std::string_view path, std::uint64_t expected_size, HashMode mode);

}  // namespace hsc
