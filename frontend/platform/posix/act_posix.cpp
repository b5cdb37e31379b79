#include "frontend/platform/act.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "frontend/platform/trash_info.h"
#include "frontend/platform/window_system.h"

namespace hsc::app {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }
std::error_code error_of(std::errc e) { return std::make_error_code(e); }

int fd_of(const Handle& h) { return static_cast<int>(h.native()); }

// One name inside a folder: not empty, no separator, not "." or "..".
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

EntryFacts facts_of(const struct stat& st) {
  EntryFacts f;
  f.kind = S_ISREG(st.st_mode)   ? EntryKind::File
           : S_ISDIR(st.st_mode) ? EntryKind::Folder
           : S_ISLNK(st.st_mode) ? EntryKind::Link
                                 : EntryKind::Other;
  f.size = static_cast<std::uint64_t>(st.st_size);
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

bool same_file(const EntryFacts& a, const EntryFacts& b) {
  return a.kind == b.kind && a.device == b.device && a.file_id == b.file_id && a.size == b.size &&
         a.modified == b.modified && a.modified_ns == b.modified_ns;
}

// Renames without replacing what stands at the target; EEXIST when
// something does.
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
#ifdef SYS_renameat2
  long r = ::syscall(SYS_renameat2, from_dir, from, to_dir, to, 1u /* RENAME_NOREPLACE */);
  if (r == 0 || (errno != ENOSYS && errno != EINVAL)) return static_cast<int>(r);
#endif
  // A file system without the flag: look first. Only our own trash folder
  // or the item's folder could race here.
  struct stat st;
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(from_dir, from, to_dir, to);
}

std::string random_tail() {
  if (std::optional<std::string> hex = random_hex(6)) return *hex;
  // No random source: the time and the process; a name taken is tried again.
  auto now = static_cast<unsigned long long>(std::time(nullptr)) ^ static_cast<unsigned long long>(::getpid());
  return std::to_string(now);
}

}  // namespace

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
  if (fd < 0) return errno == ELOOP ? error_of(std::errc::not_a_directory) : last_error();
  folder = Handle(fd);
  return {};
}

std::error_code duplicate_handle(const Handle& handle, Handle& copy) {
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
  Handle h(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return error_of(std::errc::invalid_argument);
  if (facts != nullptr) *facts = facts_of(st);
  file = std::move(h);
  return {};
}

std::error_code read_at(const Handle& file, std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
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
  bytes = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return {};
}

std::error_code remove_entry(const Handle& parent, std::string_view name) {
  EntryFacts facts;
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
    std::error_code e = last_error();
    ::close(fd);
    return e;
  }
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    std::string_view entry = d->d_name;
    if (entry != "." && entry != "..") names.emplace_back(entry);
    errno = 0;
  }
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
  for (int wait = 0; wait < 100; ++wait) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    if (coarse.tv_sec > now.tv_sec || (coarse.tv_sec == now.tv_sec && coarse.tv_nsec > now.tv_nsec)) break;
    struct timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  seconds = now.tv_sec;
  ns = static_cast<std::uint32_t>(now.tv_nsec);
}

std::error_code replace_with_link(const Handle& kept, const Handle& kept_parent, std::string_view kept_name,
                                  const Handle& parent, std::string_view name, const EntryFacts& expected) {
  EntryFacts kept_facts, now;
  if (std::error_code e = handle_facts(kept, kept_facts)) return e;
  if (std::error_code e = entry_facts(parent, name, now)) return e;
  if (!same_file(now, expected)) return error_of(std::errc::resource_unavailable_try_again);
  if (now.device != kept_facts.device) return error_of(std::errc::cross_device_link);
  std::string target(name), temporary;
  // The link is made to the open file itself where /proc allows, so no name
  // can be swapped in between; else by name, and checked after.
  std::string self = "/proc/self/fd/" + std::to_string(fd_of(kept));
  for (int attempt = 0;; ++attempt) {
    temporary = ".hsc-link-" + random_tail();
    int r = ::linkat(AT_FDCWD, self.c_str(), fd_of(parent), temporary.c_str(), AT_SYMLINK_FOLLOW);
    if (r != 0 && (errno == ENOENT || errno == EPERM || errno == EACCES)) {
      std::string k(kept_name);
      r = ::linkat(fd_of(kept_parent), k.c_str(), fd_of(parent), temporary.c_str(), 0);
    }
    if (r == 0) break;
    if (errno != EEXIST || attempt == 8) return last_error();
  }
  EntryFacts made;
  std::error_code e = entry_facts(parent, temporary, made);
  if (!e && (made.device != kept_facts.device || made.file_id != kept_facts.file_id)) {
    e = error_of(std::errc::resource_unavailable_try_again);
  }
  if (!e) {
    EntryFacts again;
    e = entry_facts(parent, name, again);
    if (!e && !same_file(again, expected)) e = error_of(std::errc::resource_unavailable_try_again);
  }
  if (!e && ::renameat(fd_of(parent), temporary.c_str(), fd_of(parent), target.c_str()) != 0) e = last_error();
  if (e) ::unlinkat(fd_of(parent), temporary.c_str(), 0);
  return e;
}

std::error_code replace_with_clone(const Handle& kept, const Handle& parent, std::string_view name,
                                   const EntryFacts& expected) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  std::string n(name);
  int fd = ::openat(fd_of(parent), n.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_error();
  Handle copy(fd);
  EntryFacts now;
  if (std::error_code e = handle_facts(copy, now)) return e;
  if (!same_file(now, expected)) return error_of(std::errc::resource_unavailable_try_again);
  // The kernel compares the bytes under its own lock and shares the blocks
  // only where they are equal, so a change made meanwhile is never lost.
  constexpr std::uint64_t STEP = 16 << 20;
  std::vector<char> storage(sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info));
  auto* range = reinterpret_cast<file_dedupe_range*>(storage.data());
  for (std::uint64_t offset = 0; offset < expected.size;) {
    std::fill(storage.begin(), storage.end(), 0);
    range->src_offset = offset;
    range->src_length = std::min(STEP, expected.size - offset);
    range->dest_count = 1;
    range->info[0].dest_fd = fd;
    range->info[0].dest_offset = offset;
    if (::ioctl(fd_of(kept), FIDEDUPERANGE, range) != 0) {
      if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV) {
        return error_of(std::errc::operation_not_supported);
      }
      return last_error();
    }
    const file_dedupe_range_info& info = range->info[0];
    if (info.status == FILE_DEDUPE_RANGE_DIFFERS) return error_of(std::errc::illegal_byte_sequence);
    if (info.status < 0) {
      int err = -info.status;
      if (err == EOPNOTSUPP || err == EINVAL) return error_of(std::errc::operation_not_supported);
      return {err, std::generic_category()};
    }
    if (info.bytes_deduped == 0) return error_of(std::errc::operation_not_supported);
    offset += info.bytes_deduped;
  }
  return {};
}

// The trash of one volume, opened once.
struct TrashPlace {
  Handle files, info;
  std::string location;
  std::string topdir;  // empty: the user's own trash, which records absolute paths
  std::error_code error;
};

struct Trash::Impl {
  std::map<std::uint64_t, TrashPlace> places;  // by device

  static std::error_code make_folder(int at, const char* name, Handle& out, bool check_owner) {
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return last_error();
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_error();
    out = Handle(fd);
    if (check_owner) {
      struct stat st;
      if (::fstat(fd, &st) != 0) return last_error();
      if (st.st_uid != ::getuid()) return error_of(std::errc::permission_denied);
    }
    return {};
  }

  static std::error_code open_trash(int base, const char* name, TrashPlace& place, bool check_owner) {
    Handle trash;
    if (std::error_code e = make_folder(base, name, trash, check_owner)) return e;
    if (std::error_code e = make_folder(fd_of(trash), "files", place.files, check_owner)) return e;
    return make_folder(fd_of(trash), "info", place.info, check_owner);
  }

  static std::string data_home() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
  }

  // The folder at the top of the volume that holds `path`.
  static std::string top_of(const std::string& path, std::uint64_t device) {
    std::string top = path;
    while (top.size() > 1) {
      std::size_t slash = top.rfind('/');
      std::string up = slash == 0 ? "/" : top.substr(0, slash);
      struct stat st;
      if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
      top = up;
    }
    return top;
  }

  TrashPlace& place_for(std::uint64_t device, const std::string& path) {
    auto found = places.find(device);
    if (found != places.end()) return found->second;
    TrashPlace& place = places[device];
    std::string home = data_home();
    struct stat st;
    // The user's trash, when the data folder is on this volume (made if it
    // is not there yet, as trash tools do).
    std::string home_trash = home + "/Trash";
    if (::stat(home.c_str(), &st) != 0) {
      for (std::size_t at = 1; at <= home.size(); ++at) {
        if (at == home.size() || home[at] == '/') ::mkdir(home.substr(0, at).c_str(), 0700);
      }
    }
    if (::stat(home.c_str(), &st) == 0 && st.st_dev == device) {
      int base = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (base < 0) {
        place.error = last_error();
      } else {
        place.error = open_trash(base, "Trash", place, false);
        ::close(base);
      }
      place.location = home_trash;
    } else {
      std::string top = top_of(path, device);
      place.topdir = top;
      std::string prefix = top == "/" ? "" : top;
      int base = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (base < 0) {
        place.error = last_error();
        return place;
      }
      std::string uid = std::to_string(::getuid());
      // A shared .Trash with the sticky bit, not a link, holds one folder
      // per user; else the user's own .Trash-<uid>.
      bool shared = ::fstatat(base, ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                    (st.st_mode & S_ISVTX) != 0;
      place.error = std::make_error_code(std::errc::no_such_file_or_directory);
      if (shared) {
        int dot = ::openat(base, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dot >= 0) {
          place.error = open_trash(dot, uid.c_str(), place, true);
          place.location = prefix + "/.Trash/" + uid;
          ::close(dot);
        }
      }
      if (place.error) {
        place.files.reset();
        place.info.reset();
        place.error = open_trash(base, (".Trash-" + uid).c_str(), place, true);
        place.location = prefix + "/.Trash-" + uid;
      }
      ::close(base);
    }
    // Never a copy across volumes: the trash must be on the item's volume.
    if (!place.error && (::fstat(fd_of(place.files), &st) != 0 || st.st_dev != device)) {
      place.error = error_of(std::errc::cross_device_link);
    }
    if (place.error && place.error != std::errc::cross_device_link) {
      place.error = error_of(std::errc::cross_device_link);
    }
    return place;
  }
};

Trash::Trash() : impl_(std::make_unique<Impl>()) {}
Trash::~Trash() = default;

std::error_code Trash::move_in(const Handle& parent, std::string_view name, const std::string& absolute_path,
                               TrashedItem& item) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  EntryFacts folder, moved;
  if (std::error_code e = handle_facts(parent, folder)) return e;
  // Looked at before it is moved: should another object take its name
  // meanwhile, that one is moved instead and is never put back for it.
  if (std::error_code e = entry_facts(parent, name, moved)) return e;
  TrashPlace& place = impl_->place_for(folder.device, absolute_path);
  if (place.error) return place.error;
  std::string recorded = absolute_path;
  if (!place.topdir.empty()) {
    std::string top = place.topdir == "/" ? "/" : place.topdir + "/";
    if (!absolute_path.starts_with(top)) return error_of(std::errc::cross_device_link);
    recorded = absolute_path.substr(top.size());
  }
  std::time_t now = std::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  LocalTime when{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  std::string text = trash_info_text(recorded, when);
  std::string from(name);
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    std::string stored = trash_name(name, attempt, attempt >= RANDOM_FROM ? random_tail() : "");
    std::string info_name = stored + ".trashinfo";
    // The record first, made only if no other has its name: it reserves the
    // name in the trash.
    int fd = ::openat(fd_of(place.info), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return last_error();
    }
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    std::error_code e = written ? std::error_code() : last_error();
    if (::close(fd) != 0 && !e) e = last_error();
    if (e) {
      ::unlinkat(fd_of(place.info), info_name.c_str(), 0);
      return e;
    }
    if (rename_noreplace(fd_of(parent), from.c_str(), fd_of(place.files), stored.c_str()) != 0) {
      e = last_error();
      ::unlinkat(fd_of(place.info), info_name.c_str(), 0);
      if (e == std::errc::file_exists) continue;
      return e;
    }
    item.location = place.location;
    item.stored_name = stored;
    item.device = folder.device;
    // Known by how it stands in the trash once moved (the move gave it a
    // new change time), if that is what was moved.
    EntryFacts there;
    if (!entry_facts(place.files, stored, there) && there.kind == moved.kind && there.device == moved.device &&
        there.file_id == moved.file_id) {
      moved = there;
    }
    item.moved = moved;
    return {};
  }
  return error_of(std::errc::file_exists);
}

std::error_code Trash::put_back(const TrashedItem& item, const Handle& parent, std::string_view name) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  auto found = impl_->places.find(item.device);
  if (found == impl_->places.end() || found->second.error) return error_of(std::errc::no_such_file_or_directory);
  TrashPlace& place = found->second;
  // Only the object that was trashed: the trash is a folder like any other,
  // and its name there may hold something else by now.
  EntryFacts now;
  const EntryFacts& moved = item.moved;
  if (std::error_code e = entry_facts(place.files, item.stored_name, now)) return e;
  if (now.kind != moved.kind || now.device != moved.device || now.file_id != moved.file_id ||
      now.changed != moved.changed || now.changed_ns != moved.changed_ns) {
    return error_of(std::errc::identifier_removed);
  }
  std::string to(name);
  if (rename_noreplace(fd_of(place.files), item.stored_name.c_str(), fd_of(parent), to.c_str()) != 0) {
    return last_error();
  }
  ::unlinkat(fd_of(place.info), (item.stored_name + ".trashinfo").c_str(), 0);
  return {};
}

}  // namespace hsc::app
