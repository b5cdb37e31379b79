// The number syntax ("+"? digits, below 2^64) against a plain reference, and
// the thread count and min size built on it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/run_agent.h"
#include "base/number.h"
#include "work/thread_count.h"

namespace {

std::optional<std::uint64_t> reference(const std::string& text) {
  std::size_t pos = !text.empty() && text[0] == '+' ? 1 : 0;
  // Refuses both empty text and a lone "+", since either leaves no digit to read.
  if (pos == text.size()) return std::nullopt;
  // The value is at most 2^64 - 1 before each step, so times ten plus a digit fits in 128 bits.
  // Checking after every digit keeps that true for text of any length.
  unsigned __int128 value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    if (value > UINT64_MAX) return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::uint64_t> value = hsc::parse_decimal_u64(text);
  if (value != reference(text)) std::abort();
  std::size_t threads = hsc::thread_count_from(text, 6);
  // A parsed number is capped at MAX_THREADS and zero stays zero; text that doesn't parse gives
  // back the fallback of 6.
  if (value ? threads != std::min<std::uint64_t>(*value, hsc::MAX_THREADS) : threads != 6) std::abort();
  std::vector<std::string> args{"dupes-list", "/p", text};
  if (hsc::dupes_min_size(args) != value.value_or(hsc::DEFAULT_MIN_SIZE)) std::abort();
  return 0;
}
