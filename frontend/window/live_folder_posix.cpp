/*
 * Lists a folder's regular files through one descriptor, used both to read the entries and to look
 * up each one's facts.
 */
#include "frontend/window/live_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace hsc::app {

char live_path_separator() { return '/'; }

LiveFolder read_live_folder(const std::string& folder) {
  LiveFolder out;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    out.error = std::strerror(errno);
    return out;
  }
  // On success the stream owns `fd`, and `closedir` closes it.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    out.error = std::strerror(errno);
    ::close(fd);
    return out;
  }
  for (;;) {
    // `readdir` returns null at the end and on an error alike; only `errno` tells them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) out.error = std::strerror(errno);
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    struct stat facts;
    if (::fstatat(fd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      // A file deleted since its entry was read is simply gone, not unreadable.
      if (errno != ENOENT) ++out.unreadable;
      continue;
    }
    if (!S_ISREG(facts.st_mode)) continue;
    out.files.push_back({lossy_utf8(name), static_cast<std::uint64_t>(facts.st_blocks) * 512});
  }
  ::closedir(dir);
  return out;
}

}  // namespace hsc::app
