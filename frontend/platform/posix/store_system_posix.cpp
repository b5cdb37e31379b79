/*
 * Finds and prepares the folder for saved scans and does the plain file work around it, from
 * listing and reading to writing and deleting. scans_folder() starts from data_home() and passes
 * each of the two program folders through open_own_folder(), the second opened from the first
 * one's descriptor. Its result ends in a slash because write_file_whole() joins folder and name as
 * they are. Failures come back as error codes, or as a sentence for the user where a folder can't
 * be had.
 */
#include "frontend/platform/store_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "frontend/platform/posix/data_home.h"
#include "frontend/platform/system.h"
#include "frontend/platform/window_system.h"

namespace hsc::app {
namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

// Closes its descriptor on leaving scope, early returns included; it can't be copied, as two
// owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};


// Opens the folder `name` in `parent`, made for the user alone when missing.
// Saved scans are read as the user's own, so no one else may put a file
// there: a link, or a folder of another user, is refused; one of the user's
// that others could write to is made private first, which is said on
// standard error. Checked on the open folder, so that what is checked is
// what is used. -1, with `error` set, when refused.
int open_own_folder(int parent, const char* name, const std::string& shown, std::string& error) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + shown + ": " + errno_code().message();
    return -1;
  }
  Descriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Kept before fstatat, which may overwrite errno.
    std::error_code failed = errno_code();
    struct stat st;
    // O_NOFOLLOW together with O_DIRECTORY can report a link as not a directory, so the entry
    // itself is looked at too.
    bool link = failed == std::errc::too_many_symbolic_link_levels ||
                (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
    if (link) {
      error = shown + " is a symbolic link, so saved scans could be planted where it leads: remove it (rm " + shown +
              ") to have a folder of your own made in its place";
    } else if (failed == std::errc::not_a_directory) {
      error = shown + " is not a folder: move it out of the way to have a folder for saved scans made in its place";
    } else {
      error = "cannot open " + shown + ": " + failed.message();
    }
    return -1;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    error = "cannot open " + shown + ": " + errno_code().message();
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    error = shown + " belongs to another user (uid " + std::to_string(st.st_uid) +
            "), so saved scans there could be planted: move it away to have a folder of your own made in its place";
    return -1;
  }
  // Mode 0755 passes as it is; 0775 is reported as writable by its group and 0777 by every user,
  // and both become 0700.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::string who = (st.st_mode & S_IWOTH) != 0 ? "every user" : "its group";
    if (::fchmod(fd.get(), 0700) != 0) {
      error = shown + " is writable by " + who + ", so saved scans there could be planted: run chmod 700 " + shown;
      return -1;
    }
    write_stderr("hoardscanner-app: made " + shown + " private (it was writable by " + who + ")\n");
  }
  return fd.release();
}

}  // namespace

std::optional<std::string> scans_folder(std::string& error) {
  std::optional<std::string> data = data_home();
  if (!data) {
    error = "no folder for saved scans: set XDG_DATA_HOME or HOME to one of yours";
    return std::nullopt;
  }
  // The folders on the way are made as the user's own if missing; they are
  // the user's to set, links and all.
  for (std::size_t slash = data->find('/', 1); slash != std::string::npos; slash = data->find('/', slash + 1)) {
    ::mkdir(data->substr(0, slash).c_str(), 0700);
  }
  ::mkdir(data->c_str(), 0700);
  // The results of mkdir above are not looked at, since a folder may well exist already; one that
  // could not be made shows up when this open fails.
  Descriptor home(::open(data->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (home.get() < 0) {
    error = "cannot open " + *data + ": " + errno_code().message();
    return std::nullopt;
  }
  std::string program = *data + "/hoardscanner";
  Descriptor ours(open_own_folder(home.get(), "hoardscanner", program, error));
  if (ours.get() < 0) return std::nullopt;
  std::string folder = program + "/scans";
  Descriptor scans(open_own_folder(ours.get(), "scans", folder, error));
  if (scans.get() < 0) return std::nullopt;
  return folder + "/";
}

// Names come in the order the folder gives them, unsorted. Links, subfolders and other non-files
// are left out, and a folder that can't be opened gives the same empty list as an empty one.
std::vector<std::string> list_file_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(std::move(name));
    }
  }
  ::closedir(dir);
  return names;
}

// Reads at most `limit` bytes; a longer file is cut there and still counts as success. After a
// read error, bytes holds what came before it.
std::error_code read_file(const std::string& path, std::string& bytes, std::size_t limit) {
  bytes.clear();
  // c_str() would end at a NUL inside the path and name another file.
  if (path.find('\0') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errno_code();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno_code();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  // Only a regular file's size says how much to expect, and the limit keeps a huge one from
  // reserving more than will be read.
  if (S_ISREG(st.st_mode)) bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit));
  char buffer[1 << 16];
  while (bytes.size() < limit) {
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_code();
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

// A regular or missing target is written to a temporary file and renamed into place, so a reader
// finds the old contents or the new, not a part. Anything else but a folder, such as a device,
// pipe or link, is written where it stands, as a rename would replace it with a plain file.
std::error_code write_file_whole(const std::string& folder, const std::string& name, std::string_view bytes,
                                 bool private_file) {
  if ((folder + name).find('\0') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
  struct stat there;
  std::string target = folder + name;
  if (::lstat(target.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
    if (S_ISDIR(there.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    // A link may lead to a file longer than the new bytes, whose old end would remain without
    // O_TRUNC.
    Descriptor out(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISLNK(there.st_mode) ? O_TRUNC : 0)));
    if (out.get() < 0) return errno_code();
    while (!bytes.empty()) {
      ssize_t n = ::write(out.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno_code() : std::make_error_code(std::errc::no_space_on_device);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closed by hand, since some write errors appear only at close and the destructor would drop
    // them.
    if (::close(out.release()) != 0) return errno_code();
    return {};
  }
  std::optional<std::string> tail = random_hex(6);
  if (!tail) return std::make_error_code(std::errc::resource_unavailable_try_again);
  // In the same folder as the target, as rename can't cross file systems.
  std::string temp = folder + "." + name + ".partial-" + *tail;
  Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file ? 0600 : 0666));
  if (fd.get() < 0) return errno_code();
  std::error_code failed;
  while (!bytes.empty() && !failed) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed = n < 0 ? errno_code() : std::make_error_code(std::errc::no_space_on_device);
    if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before the rename: otherwise a crash could leave the name on a file whose bytes never
  // reached the disk.
  if (!failed && ::fsync(fd.get()) != 0) failed = errno_code();
  if (::close(fd.release()) != 0 && !failed) failed = errno_code();
  if (!failed && ::rename(temp.c_str(), (folder + name).c_str()) != 0) failed = errno_code();
  if (failed) {
    ::unlink(temp.c_str());
    return failed;
  }
  // The rename itself reaches the disk with the folder's own flush.
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The file is in place by now, so a failed flush of the folder is not reported.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::error_code delete_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno_code();
  return {};
}

// Cuts after the last slash, so the parts joined give the path again: "/a/b.txt" becomes "/a/" and
// "b.txt", while "b.txt" becomes "" and "b.txt".
std::pair<std::string, std::string> split_path(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string local_time_text(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Slashes at the end are dropped so callers can add their own: "/data//" gives "/data", while "/"
// stays.
std::optional<std::string> data_home() {
  std::string data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::nullopt;
    data = std::string(home) + "/.local/share";
  }
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  return data;
}

}  // namespace hsc::app
