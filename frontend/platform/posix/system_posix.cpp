#include "frontend/platform/system.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text.h"

namespace hsc::app {

std::optional<std::string> executable_path() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string agent_beside(const std::string& executable) {
  std::size_t slash = executable.rfind('/');
  return (slash == std::string::npos ? std::string() : executable.substr(0, slash + 1)) + "hoardscanner";
}

unsigned processor_count() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool stderr_is_terminal() { return ::isatty(2) == 1; }

namespace {
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

void write_stdout(std::string_view bytes) { write_all(1, bytes); }
void write_stderr(std::string_view bytes) { write_all(2, bytes); }

std::string walk_prefix(const std::string& folder) {
  std::string prefix = lossy_utf8(folder);
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  return prefix;
}

}  // namespace hsc::app
