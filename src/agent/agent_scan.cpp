#include "agent/agent_scan.h"

namespace hsc {

std::uint32_t agent_scan(const platform::NativePath&) { return 0; }

}  // namespace hsc
