// How every command of hoardscanner-app says that it was called wrongly.
#pragma once

#include <string>

namespace hsc::app {

// Says `message` and how to see the usage, on standard error; gives 2, the
// exit status of a usage error.
int usage_error(const std::string& message);

}  // namespace hsc::app
