#include "cli/scan_command.h"

namespace hsc {

std::uint32_t scan_command(std::span<const platform::NativePath>) { return 0; }

}  // namespace hsc
