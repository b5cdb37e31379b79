#include "work/thread_count.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/number.h"

namespace hsc {
namespace {

// The count HSC_THREADS asks for, when it is a number.
std::optional<std::size_t> asked_count(const std::optional<platform::NativePath>& setting) {
  if (!setting || !platform::is_text(*setting)) return std::nullopt;
  std::optional<std::uint64_t> n = parse_decimal_u64(*setting);
  if (!n || *n > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*n, MAX_THREADS));
}

}  // namespace

std::size_t thread_count_from(const std::optional<platform::NativePath>& setting, unsigned processors,
                              bool remote) {
  if (std::optional<std::size_t> asked = asked_count(setting)) return *asked;
  if (remote) return REMOTE_THREADS;
  if (processors == 0) return 4;
  return std::clamp<std::size_t>(processors, 4, 8);
}

std::size_t scan_thread_count(const platform::NativePath& path) {
  std::optional<platform::NativePath> setting = platform::environment_variable("HSC_THREADS");
  // The volume is asked only when the setting leaves the choice open.
  if (std::optional<std::size_t> asked = asked_count(setting)) return *asked;
  return thread_count_from(std::nullopt, platform::processor_count(), platform::is_remote_volume(path));
}

}  // namespace hsc
