/*
 * Carries out the file operations through POSIX calls relative to an open folder's descriptor. An
 * entry's name must first pass plain_name, and the call that uses it does not follow a link in its
 * last place. Failures come back as error codes, and apart from list_names, which clears its list
 * first, results are written only on success. An opened descriptor goes into a Handle, which
 * closes it when dropped.
 */
#include "frontend/platform/act.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "frontend/platform/posix/act_posix.h"
#include "frontend/platform/window_system.h"

namespace hsc::app {

using posix_act::error_of;
using posix_act::fd_of;
using posix_act::last_error;
using posix_act::plain_name;

namespace posix_act {

std::string random_tail() {
  if (std::optional<std::string> hex = random_hex(6)) return *hex;
  // No random source: the time and the process; a name taken is tried again.
  auto now = static_cast<unsigned long long>(std::time(nullptr)) ^ static_cast<unsigned long long>(::getpid());
  return std::to_string(now);
}

}  // namespace posix_act

namespace {

EntryFacts facts_of(const struct stat& st) {
  EntryFacts f;
  f.kind = S_ISREG(st.st_mode)   ? EntryKind::File
           : S_ISDIR(st.st_mode) ? EntryKind::Folder
           : S_ISLNK(st.st_mode) ? EntryKind::Link
                                 : EntryKind::Other;
  f.size = static_cast<std::uint64_t>(st.st_size);
  // st_blocks counts units of 512 bytes whatever the file system's block size, so 8 of them are
  // 4096 bytes. A sparse file can have fewer bytes here than in `size`.
  f.disk_size = static_cast<std::uint64_t>(st.st_blocks) * 512;
  f.device = st.st_dev;
  f.file_id = st.st_ino;
  f.links = st.st_nlink;
  f.modified = st.st_mtim.tv_sec < 0 ? 0 : st.st_mtim.tv_sec;
  f.modified_ns = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  f.changed = st.st_ctim.tv_sec < 0 ? 0 : st.st_ctim.tv_sec;
  f.changed_ns = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  return f;
}

}  // namespace

// Back to -1 after closing, so that a second reset or the destructor cannot close a number the
// system has since given to another file.
void Handle::reset() {
  if (native_ != -1) ::close(static_cast<int>(native_));
  native_ = -1;
}

std::error_code open_root_folder(const std::string& path, Handle& folder) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  folder = Handle(fd);
  return {};
}

std::error_code open_subfolder(const Handle& parent, std::string_view name, Handle& folder) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  std::string n(name);
  int fd = ::openat(fd_of(parent), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW can report a link as ELOOP; callers get the same error as for any other entry that
  // is not a folder.
  if (fd < 0) return errno == ELOOP ? error_of(std::errc::not_a_directory) : last_error();
  folder = Handle(fd);
  return {};
}

std::error_code duplicate_handle(const Handle& handle, Handle& copy) {
  // The copy can be closed on its own, but both share one reading position, which is why
  // list_names opens the folder anew.
  int fd = ::fcntl(fd_of(handle), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return last_error();
  copy = Handle(fd);
  return {};
}

char path_separator() { return '/'; }

std::error_code handle_facts(const Handle& handle, EntryFacts& facts) {
  struct stat st;
  if (::fstat(fd_of(handle), &st) != 0) return last_error();
  facts = facts_of(st);
  return {};
}

std::error_code entry_facts(const Handle& parent, std::string_view name, EntryFacts& facts) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  std::string n(name);
  struct stat st;
  if (::fstatat(fd_of(parent), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  facts = facts_of(st);
  return {};
}

std::error_code open_file(const Handle& parent, std::string_view name, Handle& file, EntryFacts* facts) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  std::string n(name);
  // Non-blocking, so that a FIFO put in the file's place cannot hang us.
  int fd = ::openat(fd_of(parent), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_error();
  // Owned from here on, so the early returns below close it.
  Handle h(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_error();
  // Asked of the opened descriptor, not of the name, so the answer and the facts belong to the
  // very file that will be read, even if the name is given to another meanwhile.
  if (!S_ISREG(st.st_mode)) return error_of(std::errc::invalid_argument);
  if (facts != nullptr) *facts = facts_of(st);
  file = std::move(h);
  return {};
}

std::error_code read_at(const Handle& file, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
  // Reads at a given offset without moving the descriptor's position. A signal only starts the
  // read again. `got` may be less than `size` before the end of the file, so only 0 means the end.
  for (;;) {
    ssize_t n = ::pread(fd_of(file), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    got = static_cast<std::size_t>(n);
    return {};
  }
}

std::string resolved_folder(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::error_code free_space(const Handle& folder, std::uint64_t& bytes, bool settle) {
  // Some file systems (btrfs) count what was freed only once it is written.
  if (settle) ::syncfs(fd_of(folder));
  struct statvfs vfs;
  if (::fstatvfs(fd_of(folder), &vfs) != 0) return last_error();
  // Counted in units of f_frsize: 1000 free blocks of 4096 give 4,096,000 bytes. f_bfree includes
  // blocks the file system reserves for privileged users.
  bytes = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return {};
}

std::error_code remove_entry(const Handle& parent, std::string_view name) {
  EntryFacts facts;
  // Looks at the kind first to give one definite error for a folder, as systems differ in what
  // unlinking one reports. It also checks the name, so there is no plain_name call here.
  if (std::error_code e = entry_facts(parent, name, facts)) return e;
  if (facts.kind == EntryKind::Folder) return error_of(std::errc::is_a_directory);
  std::string n(name);
  if (::unlinkat(fd_of(parent), n.c_str(), 0) != 0) return last_error();
  return {};
}

std::error_code remove_empty_folder(const Handle& parent, std::string_view name) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  std::string n(name);
  if (::unlinkat(fd_of(parent), n.c_str(), AT_REMOVEDIR) != 0) {
    // POSIX allows either EEXIST or ENOTEMPTY for a folder that holds something; callers see one
    // error for both.
    return errno == EEXIST ? error_of(std::errc::directory_not_empty) : last_error();
  }
  return {};
}

std::error_code list_names(const Handle& folder, std::vector<std::string>& names) {
  names.clear();
  // Opened anew, not duplicated: a duplicate would share its reading
  // position with every other reader of the folder.
  int fd = ::openat(fd_of(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Saved before the close, which may change errno. The descriptor is still ours to close when
    // fdopendir fails.
    std::error_code e = last_error();
    ::close(fd);
    return e;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before each call.
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    std::string_view entry = d->d_name;
    if (entry != "." && entry != "..") names.emplace_back(entry);
    errno = 0;
  }
  // Read before closedir can change errno. On an error `names` holds what was read up to then, so
  // a caller must not take it for the full list.
  std::error_code e = errno != 0 ? last_error() : std::error_code();
  ::closedir(dir);
  return e;
}

void file_clock_now(std::int64_t& seconds, std::uint32_t& ns) {
  // File times are stamped from the kernel's coarse clock, or from a finer
  // one that is never behind it. The fine reading is given once the coarse
  // clock has passed it (within one tick): a change made from then on is
  // never stamped earlier than the reading, and one stamped earlier was
  // made before it.
  struct timespec now, coarse;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // At most 100 pauses of a millisecond, about a tenth of a second, so a clock set back meanwhile
  // cannot hold the caller for long; the reading is then given as it is.
  for (int wait = 0; wait < 100; ++wait) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    if (coarse.tv_sec > now.tv_sec || (coarse.tv_sec == now.tv_sec && coarse.tv_nsec > now.tv_nsec)) break;
    struct timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  seconds = now.tv_sec;
  ns = static_cast<std::uint32_t>(now.tv_nsec);
}

}  // namespace hsc::app
