// Reading files on POSIX, for the content digests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/long_path.h"

namespace hsc::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// stat(2), links followed, for paths of any length; 0 or -1 with errno set.
int stat_path(const NativePath& path, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) return 0;
  if (errno != ENAMETOOLONG) return -1;
  int fd = open_long_path(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::fstat(fd, &st);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return rc;
}

}  // namespace

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::error_code InputFile::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return make_error(FixedError::NulInPath);
  NativePath name(path);
  // The type is looked at first, without opening anything for reading: a
  // device, FIFO or socket is never opened.
  struct stat looked;
  if (stat_path(name, looked) != 0) return last_error();
  if (!S_ISREG(looked.st_mode)) {
    return S_ISDIR(looked.st_mode) ? std::error_code(EISDIR, std::generic_category())
                                   : make_error(FixedError::NotRegularFile);
  }
  // Non-blocking, so that a FIFO put in the file's place meanwhile never
  // holds us up; what opens must be the file looked at.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(name.c_str(), flags);
  if (fd < 0 && errno == ENAMETOOLONG) fd = open_long_path(name, flags);
  if (fd < 0) return last_error();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    std::error_code error = last_error();
    ::close(fd);
    return error;
  }
  if (st.st_dev != looked.st_dev || st.st_ino != looked.st_ino) {
    ::close(fd);
    return make_error(FixedError::Replaced);
  }
  // O_NONBLOCK does nothing to reads of a regular file, so it may stay.
  // Read-ahead only pays for files of more than one read.
  if (st.st_size > (1 << 20)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  opened_length_ = static_cast<std::uint64_t>(st.st_size);
  return {};
}

std::error_code InputFile::opened_length(std::uint64_t& bytes) {
  bytes = opened_length_;
  return {};
}

std::error_code InputFile::length(std::uint64_t& bytes) {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return last_error();
  bytes = static_cast<std::uint64_t>(st.st_size);
  return {};
}

std::error_code InputFile::read(void* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return last_error();
  }
}

std::error_code InputFile::read_exact_at(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(static_cast<int>(handle_), out, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return make_error(FixedError::UnexpectedEnd);
    out += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace hsc::platform
