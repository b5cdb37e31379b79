#include "agent/agent_dupes.h"

namespace hsc {

std::uint32_t agent_dupes_list(const platform::NativePath&, std::uint64_t) { return 0; }

std::uint32_t agent_dupes_hash() { return 0; }

}  // namespace hsc
