/*
 * Starts the program under test as a child process, feeds it input and collects its output, exit
 * status and any timeout. Arguments and environment are prepared before the fork; the child then
 * sets up its descriptors, folder, limits and user before it executes the program. The parent
 * polls the pipes or terminals until both outputs have closed or the time is up, and then reaps
 * the child. One environment variable switches the whole set of helpers to a Windows program under
 * wine, which changes the command line as well as the paths, sizes and messages that tests expect.
 */
#include "support/run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace hsc::test {

bool windows_program() {
  const char* windows = std::getenv("HSC_TEST_WINDOWS_PROGRAM");
  return windows != nullptr && *windows != '\0';
}

std::string program_path() {
  if (windows_program()) return std::getenv("HSC_TEST_WINDOWS_PROGRAM");
#ifdef HSC_PROGRAM
  return HSC_PROGRAM;
#else
  return "hoardscanner";
#endif
}

std::string app_path() {
  if (windows_program()) {
    std::string program = program_path();
    // For a bare file name find_last_of gives npos, and adding 1 wraps it to 0, so the folder part
    // is empty.
    return program.substr(0, program.find_last_of("/\\") + 1) + "hoardscanner-app.exe";
  }
#ifdef HSC_APP
  return HSC_APP;
#else
  return "hoardscanner-app";
#endif
}

std::string shown(const std::string& path) {
  if (!windows_program()) return path;
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::int64_t entry_size(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (!windows_program()) return static_cast<std::int64_t>(st.st_blocks) * 512;
  // Under wine 701 bytes count as 4096 and 4097 bytes as 8192.
  if (S_ISDIR(st.st_mode) || st.st_size <= 700) return 0;
  return (st.st_size + 4095) / 4096 * 4096;
}

std::string walked(const std::string& root, const std::string& relative) {
  if (!windows_program()) return root + "/" + relative;
  std::string out = root + "\\" + relative;
  // Begins after the root so that its own separators stay as given: root "Z:\t" with "a/b" gives
  // "Z:\t\a\b".
  for (std::size_t i = root.size(); i < out.size(); ++i) {
    if (out[i] == '/') out[i] = '\\';
  }
  return out;
}

std::string not_found_text() {
  return windows_program() ? "File not found. (os error 2)" : "No such file or directory (os error 2)";
}

bool can_drop_privileges() { return ::geteuid() == 0; }

RunResult run(const std::vector<std::string>& args, const RunOptions& options) {
  // A program that stops reading its input must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::string program = options.program.empty() ? program_path() : options.program;

  std::map<std::string, std::optional<std::string>> env_changes = options.env;
  // try_emplace leaves a value given by the caller in place; otherwise the empty optional marks
  // the variable for removal.
  env_changes.try_emplace("HOARDSCANNER_ASKPASS_SECRET", std::nullopt);
  env_changes.try_emplace("HSC_THREADS", std::nullopt);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Inherited entries with a changed name are dropped here and set ones appended below, so an
    // override does not end up beside the old value.
    if (env_changes.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : env_changes) {
    if (value) env.push_back(name + "=" + *value);
  }

  std::vector<std::string> args_copy = args;
  if (windows_program()) {
    const char* prefix = std::getenv("HSC_TEST_WINE_PREFIX");
    // The wrapper script becomes the program that is executed; it receives the wine prefix, the
    // real program and then the test's arguments.
    args_copy.insert(args_copy.begin(), {prefix != nullptr ? prefix : "", program});
    program = HSC_SOURCE_DIR "/cmake/wine-run";
  }
  // These pointers refer to the buffers of program, args_copy and env, so none of those may be
  // changed between here and execve.
  std::vector<char*> argv{program.data()};
  for (std::string& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe's original descriptors out of the new program; the copies dup2
  // makes in the child do not carry the flag. A stray write end would hold back end of file.
  if (::pipe2(in_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  if (options.stdout_terminal) {
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&out_pipe[0], &out_pipe[1], nullptr, &raw, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(out_pipe[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(out_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  if (options.stderr_terminal) {
    // err_pipe[0] is the terminal's master side, err_pipe[1] its slave.
    if (::openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    ::fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // From here to execve the code runs in the child. Exit status 126 means that this setup
    // failed, 127 that the program could not be executed.
    if (options.close_stdin) {
      ::close(0);
    } else {
      ::dup2(in_pipe[0], 0);
    }
    if (options.close_stdout) {
      ::close(1);
    } else if (options.broken_stdout) {
      int gone[2];
      // With the read end closed, the program's first write to standard output meets a broken
      // pipe.
      if (::pipe(gone) != 0) ::_exit(126);
      ::dup2(gone[1], 1);
      ::close(gone[0]);
      ::close(gone[1]);
    } else {
      ::dup2(out_pipe[1], 1);
    }
    ::dup2(err_pipe[1], 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.max_file_size) {
      // Writing past it ends the program with SIGXFSZ, in the middle of the
      // write: as sudden an end as a kill.
      rlimit limit{*options.max_file_size, *options.max_file_size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.max_processes) {
      rlimit limit{*options.max_processes, *options.max_processes};
      if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(126);
    }
    if (options.uid) {
      ::setgroups(0, nullptr);
      // Groups go first, since after setuid the process no longer has the right to change them.
      if (::setgid(*options.uid) != 0 || ::setuid(*options.uid) != 0) ::_exit(126);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  std::string_view to_write = options.stdin_data;
  int in_fd = in_pipe[1];
  // With no input the pipe is closed at once, so the program reads end of file instead of waiting.
  if (to_write.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  char buffer[65536];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // Ends when both outputs are closed, not when the program exits: a descendant that still holds
  // one keeps the loop waiting.
  while (out_fd >= 0 || err_fd >= 0) {
    int wait_ms = -1;
    if (options.timeout_seconds > 0) {
      // The time left is worked out anew on each pass, so steady output cannot extend the
      // deadline. With no limit wait_ms stays -1 and poll waits indefinitely.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(pid, SIGKILL);
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, to_write.data(), to_write.size());
        if (w > 0) to_write.remove_prefix(static_cast<std::size_t>(w));
        // An error here, such as a program that closed its input early, ends the feeding but not
        // the reading of its output.
        if (w < 0 || to_write.empty()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // Leaving the loop early, by timeout or poll error, can leave these open.
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  // A program killed by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return result;
}

}  // namespace hsc::test
