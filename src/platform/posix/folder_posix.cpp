// Folder listing on Linux: the folder is opened once, its entries come from
// getdents64 in large batches, and each entry gets one statx relative to the
// folder's descriptor, never by full path, a batch of them at a time. Links
// are known from the listing alone and cost no statx.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/long_path.h"
#include "platform/posix/statx_batch.h"

namespace hsc::platform {
namespace {

constexpr std::size_t LISTING_BUFFER = 64 * 1024;

// The fixed head of a getdents64 record; the name follows it.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
constexpr std::size_t DIRENT_NAME_OFFSET = 19;

std::error_code last_error() { return {errno, std::generic_category()}; }

// Sizes, times and identity, as a listing gives them.
void take_facts(const struct statx& sx, FolderEntry& entry) {
  entry.size_on_disk = sx.stx_blocks * 512;
  entry.length = sx.stx_size;
  entry.modified = sx.stx_mtime.tv_sec;
  entry.changed = sx.stx_ctime.tv_sec * 1000000000 + sx.stx_ctime.tv_nsec;
  entry.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  entry.file_id = sx.stx_ino;
  entry.links = sx.stx_nlink;
}

// How many more listed folders the process may hold open. Most of the
// descriptor limit, which is first raised as far as the hard limit allows
// (up to 64 Ki held folders); a reserve stays free for everything else.
std::atomic<long>& held_folders_free() {
  static std::atomic<long> budget{[] {
    constexpr rlim_t RESERVE = 1024, MOST = 65536 + RESERVE;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0L;
    rlim_t wanted = std::min(limit.rlim_max, MOST);
    if (limit.rlim_cur < wanted) {
      rlimit raised{wanted, limit.rlim_max};
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
    }
    rlim_t soft = std::min(limit.rlim_cur, MOST);
    return static_cast<long>(soft > 2 * RESERVE ? soft - RESERVE : soft / 2);
  }()};
  return budget;
}

}  // namespace

class HeldFolder {
 public:
  explicit HeldFolder(int descriptor) : fd(descriptor) {}
  ~HeldFolder() {
    ::close(fd);
    held_folders_free().fetch_add(1, std::memory_order_relaxed);
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  const int fd;
};

struct FolderReader::State {
  int fd = -1;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(LISTING_BUFFER);
  std::size_t length = 0;
  std::size_t pos = 0;
  bool ended = false;
  bool list_links = false;
  std::error_code error;
  bool have_device = false;
  dev_t device = 0;
  // Entries of the listing buffer examined together; the names point into
  // `buffer`, so a batch never outlives the listing it came from.
  StatxBatch batch;
  const char* names[STATX_BATCH];
  struct statx facts[STATX_BATCH];
  int errors[STATX_BATCH];
  std::size_t batch_length = 0;
  std::size_t batch_pos = 0;

  // Examines the next entries of the listing buffer together; false at the
  // end of the listing.
  bool fill_batch();
};

FolderReader::FolderReader() : state_(new State) {}

FolderReader::~FolderReader() {
  close();
  delete state_;
}

std::error_code FolderReader::open(const NativePath& path, bool follow_link, std::uint64_t device,
                                   const HeldFolderRef& parent) {
  close();
  if (path.empty() || path.find('\0') != NativePath::npos) return {ENOENT, std::generic_category()};
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
  int fd;
  if (parent) {
    // One name looked up in the folder already open, not the whole path.
    fd = ::openat(parent->fd, path.c_str() + path.rfind('/') + 1, flags);
  } else {
    fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENAMETOOLONG) fd = open_long_path(path, flags);
  }
  if (fd < 0) return last_error();
  state_->fd = fd;
  state_->length = state_->pos = 0;
  state_->ended = false;
  state_->batch_length = state_->batch_pos = 0;
  state_->error.clear();
  state_->have_device = device != 0;
  state_->device = static_cast<dev_t>(device);
  return {};
}

void FolderReader::set_exact_metadata(bool) {}

void FolderReader::set_list_links(bool list) { state_->list_links = list; }

void FolderReader::close() {
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

HeldFolderRef FolderReader::hold() {
  State& s = *state_;
  if (s.fd < 0) return {};
  std::atomic<long>& budget = held_folders_free();
  if (budget.fetch_sub(1, std::memory_order_relaxed) <= 0) {
    budget.fetch_add(1, std::memory_order_relaxed);
    close();
    return {};
  }
  int fd = std::exchange(s.fd, -1);
  return std::make_shared<const HeldFolder>(fd);
}

bool FolderReader::next(FolderEntry& entry) {
  State& s = *state_;
  if (s.fd < 0) return false;
  for (;;) {
    if (s.batch_pos >= s.batch_length && !s.fill_batch()) return false;
    std::size_t i = s.batch_pos++;
    const char* name = s.names[i];
    const struct statx& sx = s.facts[i];
    if (s.errors[i] != 0) {
      // An entry that vanished since the listing is simply gone; one that
      // is there but cannot be examined leaves the folder incomplete.
      if (s.errors[i] != ENOENT && !s.error) s.error = {s.errors[i], std::generic_category()};
      continue;
    }
    mode_t type = sx.stx_mode & S_IFMT;
    entry.type = EntryType::File;
    if (type == S_IFLNK) {
      if (!s.list_links) continue;
      entry.type = EntryType::Link;
    } else if (type == S_IFDIR) {
      // Another file system is not part of this one's tree.
      if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
          (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        if (!s.list_links) continue;
        entry.type = EntryType::Mount;
      }
      if (!s.have_device) {
        struct stat st;
        if (::fstat(s.fd, &st) != 0) {
          if (!s.error) s.error = last_error();
          continue;
        }
        s.device = st.st_dev;
        s.have_device = true;
      }
      if (entry.type != EntryType::Mount) {
        if (makedev(sx.stx_dev_major, sx.stx_dev_minor) == s.device) {
          entry.type = EntryType::Folder;
        } else if (s.list_links) {
          entry.type = EntryType::Mount;
        } else {
          continue;
        }
      }
    }
    entry.name = std::string_view(name);
    entry.regular = type == S_IFREG;
    take_facts(sx, entry);
    return true;
  }
}

bool FolderReader::State::fill_batch() {
  State& s = *this;
  s.batch_length = s.batch_pos = 0;
  while (s.batch_length == 0) {
    if (s.pos >= s.length) {
      if (s.ended) return false;
      ssize_t n = ::getdents64(s.fd, s.buffer.get(), LISTING_BUFFER);
      if (n <= 0) {
        // The end, or an error that breaks the listing off.
        if (n < 0 && !s.error) s.error = last_error();
        s.ended = true;
        return false;
      }
      s.length = static_cast<std::size_t>(n);
      s.pos = 0;
    }
    while (s.pos < s.length && s.batch_length < STATX_BATCH) {
      auto* d = reinterpret_cast<LinuxDirent64*>(s.buffer.get() + s.pos);
      s.pos += d->d_reclen;
      const char* name = reinterpret_cast<const char*>(d) + DIRENT_NAME_OFFSET;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (d->d_type == DT_LNK && !s.list_links) continue;
      s.names[s.batch_length++] = name;
    }
  }
  s.batch.run(s.fd, s.names, s.batch_length, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_BLOCKS | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_NLINK | STATX_INO, s.facts, s.errors);
  return true;
}

std::error_code FolderReader::error() const { return state_->error; }

std::error_code folder_facts(const NativePath& path, FolderEntry& facts) {
  struct statx sx;
  facts = {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &sx) != 0) return last_error();
  facts.type = (sx.stx_mode & S_IFMT) == S_IFDIR ? EntryType::Folder : EntryType::File;
  take_facts(sx, facts);
  return {};
}

bool is_volume_root(const NativePath& path) {
  return !path.empty() && path.find_first_not_of('/') == NativePath::npos;
}

}  // namespace hsc::platform
