// latencyfs: a read-only passthrough file system that answers every request
// after a fixed delay, to stand in for a network share in benchmarks.
//
//   latencyfs SOURCE MOUNTPOINT [-f] [-o delay_ms=N,threads=N,readdirplus=no|yes|auto]
//
// Requests are served at once by the session thread (a local stat, open or
// readdir), and the reply is queued for the delay: one timer thread sends it
// when it falls due. Any number of requests can wait at the same time, as on
// a network with a fixed round trip and unlimited bandwidth. The session
// thread never waits, so one is enough (threads=N reads requests on N threads
// with libfuse's multithreaded loop, which is slower here). delay_ms=0 replies
// at once, for a reference without latency. The kernel caches nothing (entry,
// attribute and negative timeouts are 0) and may send lookups in one folder in
// parallel (FUSE_CAP_PARALLEL_DIROPS).
//
// SIGUSR1 prints the counters since the last SIGUSR1 to stderr: requests by
// kind, the most replies waiting at once, the mean wait seen by each request
// as it arrived, and how late the timer thread sent replies.

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---- The delayed replies ----------------------------------------------------

// The delay is the same for every request, so replies fall due in the order
// they were queued: a FIFO is the whole timer.
class ReplyQueue {
 public:
  explicit ReplyQueue(Clock::duration delay) : delay_(delay) {}

  void push(std::function<void()> reply) {
    std::lock_guard lock(mutex_);
    const bool was_empty = queue_.empty();
    queue_.push_back({Clock::now() + delay_, std::move(reply)});
    ++requests_;
    waiting_sum_ += queue_.size();
    if (queue_.size() > peak_) peak_ = queue_.size();
    if (was_empty) wake_.notify_one();
  }

  void run() {
    prctl(PR_SET_TIMERSLACK, 1UL);  // wake at the due time, not up to 50 us after
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto due = queue_.front().due;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      // Everything due now goes out in one batch, without the lock.
      std::vector<Entry> batch;
      const auto now = Clock::now();
      while (!queue_.empty() && queue_.front().due <= now) {
        const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - queue_.front().due);
        late_sum_us_ += late.count();
        if (late.count() > late_max_us_) late_max_us_ = late.count();
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      lock.unlock();
      for (auto& entry : batch) entry.reply();
      lock.lock();
    }
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_one();
  }

  void report_and_reset(const char* kinds) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr,
                 "latencyfs: %llu requests (%s); at most %zu waiting, %.1f on average at arrival; "
                 "replies late by %.0f us on average, %lld us at most\n",
                 static_cast<unsigned long long>(requests_), kinds, peak_,
                 requests_ ? static_cast<double>(waiting_sum_) / requests_ : 0.0,
                 requests_ ? static_cast<double>(late_sum_us_) / requests_ : 0.0, late_max_us_);
    requests_ = waiting_sum_ = 0;
    peak_ = 0;
    late_sum_us_ = late_max_us_ = 0;
  }

 private:
  struct Entry {
    Clock::time_point due;
    std::function<void()> reply;
  };
  const Clock::duration delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  bool stop_ = false;
  unsigned long long requests_ = 0, waiting_sum_ = 0;
  std::size_t peak_ = 0;
  long long late_sum_us_ = 0, late_max_us_ = 0;
};

// ---- The file system ------------------------------------------------------

enum Kind { LOOKUP, GETATTR, READLINK, OPENDIR, READDIR, READDIRPLUS, RELEASEDIR, OPEN, READ, RELEASE, STATFS, KINDS };
constexpr std::array<const char*, KINDS> kind_names = {"lookup", "getattr", "readlink", "opendir", "readdir",
                                                       "readdirplus", "releasedir", "open", "read", "release",
                                                       "statfs"};

struct Fs {
  int source = -1;  // the source folder, which every node's path is relative to
  bool no_delay = false;  // delay_ms=0: reply at once, for a reference without latency
  std::unique_ptr<ReplyQueue> replies;
  std::array<std::atomic<unsigned long long>, KINDS> counts{};

  // Node ids index `paths`; id 1 is the root. Nodes are never dropped: the
  // benchmark trees are small, and a forgotten node may come back.
  std::mutex nodes_mutex;
  std::vector<std::string> paths{"", "."};
  std::map<std::pair<dev_t, ino_t>, fuse_ino_t> ids;

  std::string path(fuse_ino_t ino) {
    std::lock_guard lock(nodes_mutex);
    return paths.at(ino);
  }

  fuse_ino_t node(const struct stat& st, std::string path) {
    std::lock_guard lock(nodes_mutex);
    auto [it, added] = ids.try_emplace({st.st_dev, st.st_ino}, paths.size());
    if (added) paths.push_back(std::move(path));
    return it->second;
  }

  std::string child(fuse_ino_t parent, const char* name) {
    const std::string folder = path(parent);
    return folder == "." ? std::string(name) : folder + "/" + name;
  }
};

Fs fs;

void later(fuse_req_t, Kind kind, std::function<void()> reply) {
  fs.counts[kind].fetch_add(1, std::memory_order_relaxed);
  if (fs.no_delay) return reply();
  fs.replies->push(std::move(reply));
}

void later_error(fuse_req_t req, Kind kind, int error) {
  later(req, kind, [req, error] { fuse_reply_err(req, error); });
}

// Looks `name` up in `parent`; 0 or an errno value.
int look_up(fuse_ino_t parent, const char* name, fuse_entry_param& entry) {
  std::memset(&entry, 0, sizeof entry);
  std::string path = fs.child(parent, name);
  if (fstatat(fs.source, path.c_str(), &entry.attr, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  entry.ino = fs.node(entry.attr, std::move(path));
  entry.attr_timeout = 0;
  entry.entry_timeout = 0;
  return 0;
}

void fs_init(void* userdata, fuse_conn_info* conn) {
  if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) conn->want |= FUSE_CAP_PARALLEL_DIROPS;
  else std::fprintf(stderr, "latencyfs: the kernel cannot run lookups in one folder in parallel\n");
  // -o readdirplus=... and the other connection options.
  fuse_apply_conn_info_opts(static_cast<fuse_conn_info_opts*>(userdata), conn);
}

void fs_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_entry_param entry;
  const int error = look_up(parent, name, entry);
  // An error, not an entry with node id 0: the kernel caches no negative entry.
  if (error) return later_error(req, LOOKUP, error);
  later(req, LOOKUP, [req, entry] { fuse_reply_entry(req, &entry); });
}

void fs_forget(fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); }

void fs_forget_multi(fuse_req_t req, size_t, fuse_forget_data*) { fuse_reply_none(req); }

void fs_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  struct stat st;
  if (fstatat(fs.source, fs.path(ino).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return later_error(req, GETATTR, errno);
  later(req, GETATTR, [req, st] { fuse_reply_attr(req, &st, 0); });
}

void fs_readlink(fuse_req_t req, fuse_ino_t ino) {
  char target[PATH_MAX + 1];
  const ssize_t n = readlinkat(fs.source, fs.path(ino).c_str(), target, PATH_MAX);
  if (n < 0) return later_error(req, READLINK, errno);
  later(req, READLINK, [req, link = std::string(target, n)] { fuse_reply_readlink(req, link.c_str()); });
}

// An open folder: the stream and the offset it stands at.
struct Folder {
  DIR* dir;
  off_t offset = 0;
};

void fs_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const int fd = openat(fs.source, fs.path(ino).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return later_error(req, OPENDIR, error);
  }
  fi->fh = reinterpret_cast<uint64_t>(new Folder{dir});
  fi->cache_readdir = 0;
  later(req, OPENDIR, [req, info = *fi] { fuse_reply_open(req, &info); });
}

// Fills up to `size` bytes of entries from `offset` on; with `plus`, each
// entry also carries its lookup.
void read_folder(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi, bool plus) {
  auto* folder = reinterpret_cast<Folder*>(fi->fh);
  if (offset != folder->offset) {
    seekdir(folder->dir, offset);
    folder->offset = offset;
  }
  std::vector<char> buffer(size);
  size_t used = 0;
  while (true) {
    errno = 0;
    const off_t before = telldir(folder->dir);
    const dirent* d = readdir(folder->dir);
    if (!d) {
      if (errno) return later_error(req, plus ? READDIRPLUS : READDIR, errno);
      break;
    }
    size_t n;
    const bool dot = std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0;
    if (plus) {
      fuse_entry_param entry{};
      if (dot) {
        entry.attr.st_ino = d->d_ino;
        entry.attr.st_mode = DTTOIF(d->d_type);
      } else if (look_up(ino, d->d_name, entry) != 0) {
        continue;  // gone since the listing
      }
      n = fuse_add_direntry_plus(req, buffer.data() + used, size - used, d->d_name, &entry, d->d_off);
    } else {
      struct stat st {};
      st.st_ino = d->d_ino;
      st.st_mode = DTTOIF(d->d_type);
      n = fuse_add_direntry(req, buffer.data() + used, size - used, d->d_name, &st, d->d_off);
    }
    if (n > size - used) {
      // Full: this entry starts the next call. (With `plus`, the kernel
      // never sees this lookup, so it must not count it: nodes are not
      // counted here at all.)
      seekdir(folder->dir, before);
      break;
    }
    used += n;
    folder->offset = d->d_off;
  }
  buffer.resize(used);
  later(req, plus ? READDIRPLUS : READDIR,
        [req, buffer = std::move(buffer)] { fuse_reply_buf(req, buffer.data(), buffer.size()); });
}

void fs_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
  read_folder(req, ino, size, offset, fi, false);
}

void fs_readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
  read_folder(req, ino, size, offset, fi, true);
}

void fs_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  auto* folder = reinterpret_cast<Folder*>(fi->fh);
  closedir(folder->dir);
  delete folder;
  later_error(req, RELEASEDIR, 0);
}

void fs_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return later_error(req, OPEN, EROFS);
  const int fd = openat(fs.source, fs.path(ino).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return later_error(req, OPEN, errno);
  fi->fh = static_cast<uint64_t>(fd);
  later(req, OPEN, [req, info = *fi] { fuse_reply_open(req, &info); });
}

void fs_read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  std::vector<char> buffer(size);
  const ssize_t n = pread(static_cast<int>(fi->fh), buffer.data(), size, offset);
  if (n < 0) return later_error(req, READ, errno);
  buffer.resize(static_cast<size_t>(n));
  later(req, READ, [req, buffer = std::move(buffer)] { fuse_reply_buf(req, buffer.data(), buffer.size()); });
}

void fs_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  later_error(req, RELEASE, 0);
}

void fs_statfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st;
  if (fstatvfs(fs.source, &st) != 0) return later_error(req, STATFS, errno);
  later(req, STATFS, [req, st] { fuse_reply_statfs(req, &st); });
}

// ---- Options and the main loop ----------------------------------------------

struct Options {
  const char* source = nullptr;
  double delay_ms = 1;
  unsigned threads = 1;
};

const fuse_opt option_spec[] = {
    {"delay_ms=%lf", offsetof(Options, delay_ms), 0},
    {"threads=%u", offsetof(Options, threads), 0},
    FUSE_OPT_END,
};

int take_source(void* data, const char* arg, int key, fuse_args*) {
  auto* options = static_cast<Options*>(data);
  if (key == FUSE_OPT_KEY_NONOPT && !options->source) {
    options->source = arg;
    return 0;
  }
  return 1;
}

std::atomic<bool> report_wanted{false};
std::atomic<bool> done{false};

void report() {
  std::string kinds;
  for (int k = 0; k < KINDS; ++k) {
    const auto n = fs.counts[k].exchange(0);
    if (n) kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " " + kind_names[k];
  }
  fs.replies->report_and_reset(kinds.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  Options options;
  if (fuse_opt_parse(&args, &options, option_spec, take_source) != 0) return 1;
  fuse_conn_info_opts* conn_options = fuse_parse_conn_info_opts(&args);
  fuse_cmdline_opts cmdline;
  if (fuse_parse_cmdline(&args, &cmdline) != 0) return 1;
  if (cmdline.show_help || !options.source || !cmdline.mountpoint) {
    std::printf("usage: %s SOURCE MOUNTPOINT [-f] [-o delay_ms=N,threads=N,readdirplus=no|yes|auto]\n", argv[0]);
    fuse_cmdline_help();
    fuse_lowlevel_help();
    return cmdline.show_help ? 0 : 1;
  }
  fs.source = open(options.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fs.source < 0) {
    std::perror(options.source);
    return 1;
  }
  fs.no_delay = options.delay_ms <= 0;
  fs.replies = std::make_unique<ReplyQueue>(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(options.delay_ms)));
  {
    struct stat st;
    fstat(fs.source, &st);
    fs.ids[{st.st_dev, st.st_ino}] = FUSE_ROOT_ID;
  }

  fuse_lowlevel_ops ops{};
  ops.init = fs_init;
  ops.lookup = fs_lookup;
  ops.forget = fs_forget;
  ops.forget_multi = fs_forget_multi;
  ops.getattr = fs_getattr;
  ops.readlink = fs_readlink;
  ops.opendir = fs_opendir;
  ops.readdir = fs_readdir;
  ops.readdirplus = fs_readdirplus;
  ops.releasedir = fs_releasedir;
  ops.open = fs_open;
  ops.read = fs_read;
  ops.release = fs_release;
  ops.statfs = fs_statfs;

  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, conn_options);
  if (!session) return 1;
  if (fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, cmdline.mountpoint) != 0) return 1;
  struct sigaction on_usr1 {};
  on_usr1.sa_handler = [](int) { report_wanted = true; };
  sigaction(SIGUSR1, &on_usr1, nullptr);
  fuse_daemonize(cmdline.foreground);

  std::thread timer([] { fs.replies->run(); });
  std::thread reporter([] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (report_wanted.exchange(false)) report();
    }
  });
  fuse_loop_config* loop = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(loop, options.threads);
  fuse_loop_cfg_set_idle_threads(loop, options.threads);
  const int result = options.threads > 1 ? fuse_session_loop_mt(session, loop) : fuse_session_loop(session);
  fuse_loop_cfg_destroy(loop);

  done = true;
  fs.replies->stop();
  timer.join();
  reporter.join();
  fuse_session_unmount(session);
  fuse_remove_signal_handlers(session);
  fuse_session_destroy(session);
  free(cmdline.mountpoint);
  free(conn_options);
  fuse_opt_free_args(&args);
  return result ? 1 : 0;
}
