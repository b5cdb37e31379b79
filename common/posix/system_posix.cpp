#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "common/console.h"
#include "common/volume.h"

namespace hsc::common {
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

bool stdout_is_terminal() { return ::isatty(1) == 1; }
bool stderr_is_terminal() { return ::isatty(2) == 1; }

bool is_remote_volume(const std::string& path) {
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
  if (path.find('\0') != std::string::npos) return false;
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
  auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  for (unsigned long remote : REMOTE) {
    if (type == remote) return true;
  }
  return false;
}

}  // namespace hsc::common
