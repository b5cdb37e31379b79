/*
 * Writes the message with the program's name before it and returns the status without exiting.
 */
#include "frontend/cli/usage.h"

#include "frontend/platform/system.h"

namespace hsc::app {

int usage_error(const std::string& message) {
  write_stderr("hoardscanner-app: " + message + "\nhoardscanner-app: see 'hoardscanner-app --help' for the usage\n");
  return 2;
}

}  // namespace hsc::app
