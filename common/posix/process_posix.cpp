/*
 * Starts a child with posix_spawn and collects its end with waitpid. start_process turns the
 * arguments into an argv array and the three stream choices into file actions, which the child
 * carries out in the order they were added. The pid it hands back is what wait_process later takes
 * to reduce the raw wait status to one number.
 */
#include "common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace hsc::common {

std::error_code start_process(const std::string& program, const std::vector<std::string>& args,
                              const ChildStreams& streams, std::uintptr_t& process) {
  // posix_spawn takes pointers to non-const characters, so argv points into local copies; neither
  // copies nor name may change once their pointers are taken.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  std::string name = program;
  argv.push_back(name.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  const ChildStream* which[3] = {&streams.in, &streams.out, &streams.err};
  for (int fd = 0; fd < 3; ++fd) {
    const ChildStream& s = *which[fd];
    if (s.kind == ChildStream::Kind::Null) {
      ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (s.kind == ChildStream::Kind::Given) {
      ::posix_spawn_file_actions_adddup2(&actions, static_cast<int>(s.native), fd);
    }
  }
  // Whatever else is open here, close-on-exec or not (a descriptor another
  // thread opened a moment ago, a library's own), stays here.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (error != 0) return {error, std::generic_category()};
  process = static_cast<std::uintptr_t>(pid);
  return {};
}

std::error_code wait_process(std::uintptr_t process, std::uint32_t& status) {
  int raw = 0;
  // A signal handler can interrupt the wait with EINTR; any other failure ends it and leaves
  // status untouched.
  while (::waitpid(static_cast<pid_t>(process), &raw, 0) < 0) {
    if (errno != EINTR) return {errno, std::generic_category()};
  }
  // An exit code of 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
  status = WIFEXITED(raw) ? static_cast<std::uint32_t>(WEXITSTATUS(raw)) : 128u + static_cast<std::uint32_t>(WTERMSIG(raw));
  return {};
}

void release_process(std::uintptr_t) {}

}  // namespace hsc::common
