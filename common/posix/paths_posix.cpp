/*
 * Answers path questions through stat and the /proc/self/exe link.
 */
#include "common/paths.h"

#include <sys/stat.h>
#include <unistd.h>

namespace hsc::common {

bool is_folder(const std::string& path) {
  // c_str() would end at the NUL and test a shorter, different path.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without an error, so a full buffer may be incomplete and is
    // doubled.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace hsc::common
