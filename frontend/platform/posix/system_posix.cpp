/*
 * Answers a few questions about the process and its system, each call standing alone and keeping
 * no state here.
 */
#include "frontend/platform/system.h"

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/text.h"

namespace hsc::app {

std::string agent_beside(const std::string& executable) {
  // "/opt/a/x" gives "/opt/a/hoardscanner"; without a slash the bare name is left.
  std::size_t slash = executable.rfind('/');
  return (slash == std::string::npos ? std::string() : executable.substr(0, slash + 1)) + "hoardscanner";
}

void return_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

unsigned processor_count() {
  cpu_set_t set;
  // A process pinned to 2 of 16 processors gets 2; the online count serves only when this call
  // fails.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  // Unset gives nothing, set but empty an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string walk_prefix(const std::string& folder) {
  std::string prefix = lossy_utf8(folder);
  // "/" stays as it is, so no separator is doubled.
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  return prefix;
}

}  // namespace hsc::app
