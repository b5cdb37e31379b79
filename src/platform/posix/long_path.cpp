/*
 * Opens a path too long for one system call in pieces, each relative to the folder the last one
 * reached, with `flags` kept for the final piece.
 */
#include "platform/posix/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace hsc::platform {

int open_long_path(const NativePath& path, int flags) {
  std::size_t pos = 0;
  int dir = AT_FDCWD;
  if (!path.empty() && path[0] == '/') {
    dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    pos = 1;
  }
  while (true) {
    std::size_t end = path.size();
    bool last = true;
    if (end - pos > PATH_MAX / 2) {
      // With a PATH_MAX of 4096, a 5000-byte absolute path is first cut at the last slash at or
      // before index 2049.
      end = path.rfind('/', pos + PATH_MAX / 2);
      if (end == NativePath::npos || end <= pos) {
        if (dir != AT_FDCWD) ::close(dir);
        errno = ENAMETOOLONG;
        return -1;
      }
      last = false;
    }
    std::string piece = path.substr(pos, end - pos);
    int next = ::openat(dir, piece.c_str(), last ? flags : (O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Closing `dir` may overwrite errno.
    int saved = errno;
    if (dir != AT_FDCWD) ::close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    if (last) return next;
    dir = next;
    pos = end + 1;
  }
}

}  // namespace hsc::platform
