#include "frontend/platform/system.h"

#include <sched.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

bool is_remote_volume(const std::string& folder) {
  // File system magic numbers of statfs(2): network file systems, and FUSE,
  // which may be anything (sshfs, a cloud drive) and answers in user space.
  static constexpr unsigned long REMOTE[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9P
      0x65735546,  // FUSE
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x00C36400,  // Ceph
      0x0BD00BD0,  // Lustre
      0x73757245,  // Coda
      0x564C,      // NCP
      0x47504653,  // GPFS
      0x19830326,  // OrangeFS
      0x013111A8,  // IBRIX
  };
  if (folder.find('\0') != std::string::npos) return false;
  struct statfs fs;
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  for (unsigned long remote : REMOTE) {
    if (type == remote) return true;
  }
  return false;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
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
