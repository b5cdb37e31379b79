// Reading files on POSIX, for the content digests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix/long_path.h"

namespace hsc::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::error_code InputFile::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return make_error(FixedError::NulInPath);
  NativePath name(path);
  // The type is looked at first, through a descriptor that opens nothing
  // for reading: a device, FIFO or socket is never opened.
  int look = ::open(name.c_str(), O_PATH | O_CLOEXEC);
  if (look < 0 && errno == ENAMETOOLONG) look = open_long_path(name, O_PATH | O_CLOEXEC);
  if (look < 0) return last_error();
  struct stat st;
  if (::fstat(look, &st) != 0) {
    std::error_code error = last_error();
    ::close(look);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(look);
    return S_ISDIR(st.st_mode) ? std::error_code(EISDIR, std::generic_category())
                               : make_error(FixedError::NotRegularFile);
  }
  // Reopening the descriptor for reading opens the very file looked at.
  // Without /proc the path is opened again, non-blocking so that a FIFO put
  // in its place never holds us up, and must still be that file.
  char reopen[32];
  std::snprintf(reopen, sizeof reopen, "/proc/self/fd/%d", look);
  int fd = ::open(reopen, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    fd = ::open(name.c_str(), flags);
    if (fd < 0 && errno == ENAMETOOLONG) fd = open_long_path(name, flags);
    struct stat now;
    if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
      ::close(fd);
      ::close(look);
      return make_error(FixedError::Replaced);
    }
  }
  std::error_code error = fd < 0 ? last_error() : std::error_code();
  ::close(look);
  if (error) return error;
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
