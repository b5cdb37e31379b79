#include "frontend/platform/window_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/process.h"
#include "frontend/platform/posix/data_home.h"

namespace hsc::app {

bool random_bytes(void* out, std::size_t size) {
  auto* at = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t n = ::getrandom(at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// A folder that is ours alone: made with mode 0700 when missing, else a
// real folder (not a link) owned by us.
bool own_folder(const std::string& path, bool create) {
  if (create && ::mkdir(path.c_str(), 0700) == 0) return true;
  if (create && errno != EEXIST) return false;
  struct stat st;
  // Nobody else may write in it, or a file made there could be swapped.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The program `name` as the shell would find it on PATH.
std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    std::size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> private_folder() {
  std::optional<std::string> home = data_home();
  if (!home) return std::nullopt;
  const std::string& data = *home;
  // The folders on the way are made as the user's own if missing.
  for (std::size_t slash = data.find('/', 1); slash != std::string::npos; slash = data.find('/', slash + 1)) {
    ::mkdir(data.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(data.c_str(), 0700);
  std::string folder = data + "/hoardscanner";
  if (!own_folder(folder, true)) return std::nullopt;
  return folder + "/";
}

bool create_private_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  while (ok && !bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

namespace {

// Starts xdg-open on `target`; false when it could not be started.
// How long an opener is given to say that it found nothing to open with.
constexpr auto OPENER_VERDICT = std::chrono::milliseconds(1500);

bool start_opener(const std::string& target) {
  // The opener and what it starts keep quiet on our terminal.
  common::ChildStreams streams{common::ChildStream::null(), common::ChildStream::null(), common::ChildStream::null()};
  std::optional<std::string> opener = find_program("xdg-open");
  std::uintptr_t pid = 0;
  if (!opener || common::start_process(*opener, {target}, streams, pid)) return false;
  // xdg-open ends at once with a failing status when it finds no program
  // to open with (no desktop, say); when it started one it ends well, or
  // only when what it started ends. Whatever it does after the first
  // moments, it is reaped.
  auto child = static_cast<pid_t>(pid);
  auto until = std::chrono::steady_clock::now() + OPENER_VERDICT;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0 && errno != EINTR) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::thread([child] {
    int ignored;
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

bool open_in_browser(const std::string& path) { return start_opener(path); }

// xdg-open has no way to select an item: the folder that holds it opens.
bool show_in_file_manager(const std::string&, const std::string& folder) { return start_opener(folder); }

std::optional<std::uint64_t> size_on_disk(const std::string& path) {
  struct stat st;
  if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

void keep_from_children(std::intptr_t socket) {
  int fd = static_cast<int>(socket);
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace hsc::app
