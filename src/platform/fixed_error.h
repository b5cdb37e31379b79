// The error category of failures that do not come from the operating
// system, shared by the platform implementations.
#pragma once

#include <system_error>

namespace hsc::platform {

bool is_fixed_error(const std::error_code& error);

// The platform's wording for a path that holds a NUL character.
const char* nul_in_path_text();

}  // namespace hsc::platform
