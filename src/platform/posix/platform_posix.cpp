/*
 * Answers the program's small questions to a POSIX system: paths, environment, error wording,
 * standard input, processors and free space. The functions share no state and can be called in any
 * order. Failure comes back as an empty optional, an error code or, for the processor count, zero.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "platform/fixed_error.h"

namespace hsc::platform {

std::string to_text(std::string_view native) { return lossy_utf8(native); }

bool is_text(std::string_view native) { return is_valid_utf8(native); }

std::optional<NativePath> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return NativePath(value);
}

std::optional<NativePath> final_path(const NativePath& path) {
  // The C call would stop at the first NUL and resolve a different, shorter path.
  if (path.find('\0') != NativePath::npos) return std::nullopt;
  // Given a null buffer, realpath allocates the result, so it must be freed here. It fails if any
  // component doesn't exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  NativePath result(resolved);
  std::free(resolved);
  return result;
}

NativePath plain_path(NativePath path) { return path; }

NativePath join_path(std::string_view parent, std::string_view name) {
  NativePath path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent);
  // A root parent gets no second slash: "/" and "etc" give "/etc". An empty parent also yields
  // "/etc".
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

char path_separator() { return '/'; }

const char* nul_in_path_text() { return "file name contained an unexpected NUL byte"; }

std::string error_text(std::error_code error) {
  if (is_fixed_error(error)) return error.message();
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// Success with `got` at 0 means end of input when `size` is nonzero; a short read is not the end.
std::error_code read_stdin(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = ::read(0, buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return {errno, std::generic_category()};
  }
}

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on, which can be fewer than are online.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 0;
}

// Linux takes at most 15 bytes plus the NUL; a longer name fails, and the result is ignored.
void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

std::optional<VolumeSpace> volume_space(const NativePath& path) {
  if (path.find('\0') != NativePath::npos) return std::nullopt;
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  VolumeSpace space;
  // Block counts are in units of f_frsize, not f_bsize.
  space.total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  // f_bfree, not f_bavail: the blocks kept back for the superuser are free,
  // not used, as df counts them.
  space.free_to_caller = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return space;
}

// Linux volumes are walked, whatever their file system.
std::unique_ptr<RawVolume> open_ntfs_volume(const NativePath&, NtfsLayout&, WholeVolume& why) {
  why = WholeVolume::NotHere;
  return nullptr;
}

// Skips atexit handlers and static destructors, and leaves stdio buffers unflushed.
void exit_now(int status) { ::_exit(status); }

}  // namespace hsc::platform
