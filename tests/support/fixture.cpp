/*
 * Builds files, links and folder chains on disk for a test and removes them again when the TempDir
 * that holds them is destroyed. The building helpers turn a failed system call into an exception
 * that carries the errno text, while removal reports nothing. Very deep chains are made and
 * removed through folder descriptors, one step at a time, because their full paths may be too long
 * for a single system call.
 */
#include "support/fixture.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hsc::test {
namespace {

// Reads errno, so it has to be called straight after the failing call, before another one can
// overwrite it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/hsc-test-XXXXXX";
  // mkdtemp replaces the X's inside the string's own buffer, so afterwards pattern holds the real
  // name. It creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  // World-readable, so a test may run the program as another user.
  ::chmod(pattern.c_str(), 0755);
  path_ = pattern;
}

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void make_dirs(const std::string& path) {
  // Starting at 1 keeps a leading slash from giving an empty prefix: "/a/b" makes "/a", then
  // "/a/b". A prefix that already exists is accepted.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string prefix = path.substr(0, pos);
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + prefix);
    }
  }
}

void write_file(const std::string& path, std::uint64_t size, char fill) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path);
  std::string chunk(1 << 16, fill);
  while (size > 0) {
    // The last piece may be shorter: 100000 bytes go out as 65536 and then 34464.
    std::size_t n = size < chunk.size() ? static_cast<std::size_t>(size) : chunk.size();
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) fail("write " + path);
    size -= n;
  }
  ::close(fd);
}

void write_text(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path);
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    fail("write " + path);
  }
  ::close(fd);
}

void write_sparse(const std::string& path, std::uint64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path);
  // Growing an empty file this way sets its length without writing data.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) fail("ftruncate " + path);
  ::close(fd);
}

void make_symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) fail("symlink " + link);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string make_deep_file(const std::string& root, int levels, const std::string& name, std::string_view data) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open " + root);
  std::string path = root;
  for (int i = 0; i < levels; ++i) {
    // Each level is made and opened relative to the one above, whose descriptor is then closed, so
    // depth costs no extra descriptors. With zero levels the file lands in root itself.
    if (::mkdirat(fd, name.c_str(), 0755) != 0) fail("mkdirat");
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) fail("openat");
    fd = next;
    path += "/" + name;
  }
  int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(fd);
  if (file < 0 || ::write(file, data.data(), data.size()) != static_cast<ssize_t>(data.size())) fail("write bottom");
  ::close(file);
  return path + "/bottom";
}

std::int64_t disk_size(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) fail("lstat " + path);
  return static_cast<std::int64_t>(st.st_blocks) * 512;
}

namespace {

// The names in a folder given by descriptor, "." and ".." left out.
std::vector<std::string> folder_names(int fd) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so the caller's own is duplicated first. Both
  // share one read position, so listing a folder again needs a freshly opened descriptor.
  int dup = ::dup(fd);
  DIR* dir = ::fdopendir(dup);
  if (dir == nullptr) {
    ::close(dup);
    return names;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Empties a folder given by descriptor, relative to it, so that trees deeper
// than PATH_MAX go too. It holds one descriptor whatever the depth: it goes
// down into a folder that is not empty and back up through "..".
void empty_folder(int top) {
  int fd = ::dup(top);
  std::size_t depth = 0;
  // For a/b/f below the top: go down into a, then b, and unlink f; climb to a and remove the now
  // empty b; climb to the top and remove a. Every visit lists the folder anew, so names skipped by
  // the break below are met on the way back.
  while (fd >= 0) {
    ::fchmod(fd, 0755);
    int child = -1;
    bool stuck = false;
    for (const std::string& name : folder_names(fd)) {
      if (::unlinkat(fd, name.c_str(), 0) == 0 || ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) continue;
      stuck = true;
      // O_NOFOLLOW keeps the walk from leaving the tree through a symbolic link. If the open
      // fails, the mode may be the cause, so it is widened and tried once more.
      child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        ::fchmodat(fd, name.c_str(), 0755, 0);
        child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (child >= 0) break;
    }
    int next = -1;
    if (stuck && child < 0) {
      // What is left here cannot go; going up would only come back.
    } else if (child >= 0) {
      next = child;
      // depth counts the levels below the top; at zero the walk ends instead of climbing out of
      // the tree.
      ++depth;
    } else if (depth > 0) {
      next = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      --depth;
    }
    ::close(fd);
    fd = next;
  }
}

}  // namespace

void remove_tree(const std::string& path) {
  // A plain file or a symbolic link fails to open here and is unlinked itself, leaving a link's
  // target alone.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(path.c_str());
    return;
  }
  empty_folder(fd);
  ::close(fd);
  ::rmdir(path.c_str());
}

}  // namespace hsc::test
