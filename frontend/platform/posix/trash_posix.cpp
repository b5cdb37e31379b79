#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "frontend/platform/act.h"
#include "frontend/platform/posix/act_posix.h"
#include "frontend/platform/trash_info.h"

namespace hsc::app {

using posix_act::error_of;
using posix_act::fd_of;
using posix_act::last_error;
using posix_act::plain_name;
using posix_act::random_tail;

namespace {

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

}  // namespace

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
