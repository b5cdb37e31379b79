#include "work/thread_count.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/number.h"

namespace hsc {

std::size_t thread_count_from(const std::optional<platform::NativePath>& setting, unsigned processors) {
  if (setting && platform::is_text(*setting)) {
    if (std::optional<std::uint64_t> n = parse_decimal_u64(*setting);
        n && *n <= std::numeric_limits<std::size_t>::max()) {
      return static_cast<std::size_t>(std::min<std::uint64_t>(*n, MAX_THREADS));
    }
  }
  if (processors == 0) return 4;
  return std::clamp<std::size_t>(processors, 4, 8);
}

std::size_t scan_thread_count() {
  return thread_count_from(platform::environment_variable("HSC_THREADS"), platform::processor_count());
}

}  // namespace hsc
