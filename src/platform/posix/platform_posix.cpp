#include "platform/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/fixed_error.h"
#include "platform/text.h"

extern char** environ;

namespace hsc::platform {

std::string to_text(std::string_view native) { return lossy_utf8(native); }

bool is_text(std::string_view native) { return is_valid_utf8(native); }

std::optional<NativePath> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return NativePath(value);
}

std::optional<NativePath> final_path(const NativePath& path) {
  if (path.find('\0') != NativePath::npos) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  NativePath result(resolved);
  std::free(resolved);
  return result;
}

NativePath plain_path(NativePath path) { return path; }

bool is_folder(const NativePath& path) {
  if (path.find('\0') != NativePath::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<NativePath> executable_path() {
  std::string buffer(256, '\0');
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

NativePath join_path(std::string_view parent, std::string_view name) {
  NativePath path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

char path_separator() { return '/'; }

std::error_code start_child(const NativePath& program, const std::vector<NativePath>& args,
                            ChildStreams streams, Child& child) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const NativePath& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams == ChildStreams::Null) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child must not inherit our choice to ignore SIGPIPE.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {rc, std::generic_category()};
  child.handle = static_cast<std::uintptr_t>(pid);
  return {};
}

std::error_code wait_child(Child& child, std::uint32_t& status) {
  int raw = 0;
  pid_t pid = static_cast<pid_t>(child.handle);
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return {errno, std::generic_category()};
  }
  child.handle = 0;
  if (WIFEXITED(raw)) {
    status = static_cast<std::uint32_t>(WEXITSTATUS(raw));
  } else {
    // Killed by a signal: the status a shell would report.
    status = 128u + static_cast<std::uint32_t>(WTERMSIG(raw));
  }
  return {};
}

void release_child(Child& child) { child.handle = 0; }

const char* nul_in_path_text() { return "file name contained an unexpected NUL byte"; }

std::string error_text(std::error_code error) {
  if (is_fixed_error(error)) return error.message();
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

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

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void write_stdout(std::string_view bytes) { write_all(1, bytes); }

void write_stderr(std::string_view bytes) { write_all(2, bytes); }

bool stdout_is_terminal() { return ::isatty(1) == 1; }

bool stderr_is_terminal() { return ::isatty(2) == 1; }

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 0;
}

void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

bool is_remote_volume(const NativePath& path) {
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
  if (path.find('\0') != NativePath::npos) return false;
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
  auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  for (unsigned long remote : REMOTE) {
    if (type == remote) return true;
  }
  return false;
}

std::optional<VolumeSpace> volume_space(const NativePath& path) {
  if (path.find('\0') != NativePath::npos) return std::nullopt;
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  VolumeSpace space;
  space.total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  // f_bfree, not f_bavail: the blocks kept back for the superuser are free,
  // not used, as df counts them.
  space.free_to_caller = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return space;
}

void exit_now(int status) { ::_exit(status); }

}  // namespace hsc::platform
