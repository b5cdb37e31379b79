// Children on POSIX: three pipes each, served by one poll
// loop; our ends of the pipes never block.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/process.h"
#include "frontend/agent_client/child_set.h"

namespace hsc::app {
namespace {

// One child with our ends of its pipes; -1 marks an end that is closed or was never made. status
// stays -1 until reap() sets it together with ended.
struct Process {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::string queued;  // input not yet written
  bool close_when_written = false;
  std::string output, errors;
  bool ended = false;
  int status = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A ChildId is an index into processes_, and records are never removed, so ids stay good for the
// life of the set. The records themselves move when the vector grows: a reference from output() or
// errors() holds only until the next start().
class ProcessSet final : public ChildSet {
 public:
  explicit ProcessSet(std::string agent) : agent_(std::move(agent)) {}

  ~ProcessSet() override {
    for (Process& p : processes_) {
      close_fd(p.in);
      close_fd(p.out);
      close_fd(p.err);
      // An ended child has been waited for, so its pid may already name some other process. The
      // rest are killed before the wait, which could otherwise block.
      if (p.ended) continue;
      ::kill(p.pid, SIGKILL);
      std::uint32_t ignored;
      common::wait_process(static_cast<std::uintptr_t>(p.pid), ignored);
    }
  }

  std::error_code start(const std::vector<std::string>& args, bool input, ChildId& id) override {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto fail = [&](int error) {
      for (int* pipe : {in, out, err}) {
        close_fd(pipe[0]);
        close_fd(pipe[1]);
      }
      return std::error_code(error, std::generic_category());
    };
    // O_CLOEXEC keeps these ends out of children started later; an inherited write end would hold
    // a pipe open and its reader would never see the end.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return fail(errno);
    // Without input the child reads /dev/null and in[1] stays -1, so p.in is -1 and send() drops
    // what it is given.
    if (input ? ::pipe2(in, O_CLOEXEC) != 0 : (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
      return fail(errno);
    }
    Process p;
    std::uintptr_t pid = 0;
    common::ChildStreams streams{common::ChildStream::given(in[0]), common::ChildStream::given(out[1]),
                                 common::ChildStream::given(err[1]), true};
    if (std::error_code error = common::start_process(agent_, args, streams, pid)) return fail(error.value());
    p.pid = static_cast<pid_t>(pid);
    // The child has its own copies now. Were out[1] or err[1] kept open here, read() would never
    // return 0 and the child would never be reaped.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    p.in = in[1];
    p.out = out[0];
    p.err = err[0];
    for (int fd : {p.in, p.out, p.err}) {
      if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    id = processes_.size();
    processes_.push_back(std::move(p));
    return {};
  }

  void send(ChildId id, std::string_view bytes) override {
    Process& p = processes_[id];
    if (p.in >= 0) p.queued.append(bytes);
  }

  // Bytes still queued are written first; wait() then closes the pipe once the queue is empty.
  void close_input(ChildId id) override {
    Process& p = processes_[id];
    p.close_when_written = true;
    if (p.queued.empty()) close_fd(p.in);
  }

  bool wait(int timeout_ms) override {
    std::vector<pollfd> fds;
    std::vector<std::pair<std::size_t, int>> owners;  // process, stream (0 in, 1 out, 2 err)
    for (std::size_t i = 0; i < processes_.size(); ++i) {
      Process& p = processes_[i];
      // An input pipe with nothing queued is left out: it is usually writable, so poll would
      // return at once and the caller would spin.
      if (p.in >= 0 && !p.queued.empty()) {
        fds.push_back({p.in, POLLOUT, 0});
        owners.emplace_back(i, 0);
      }
      if (p.out >= 0) {
        fds.push_back({p.out, POLLIN, 0});
        owners.emplace_back(i, 1);
      }
      if (p.err >= 0) {
        fds.push_back({p.err, POLLIN, 0});
        owners.emplace_back(i, 2);
      }
    }
    if (fds.empty()) return false;
    int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) return false;
    // A timeout or a signal is not the end, so the answer is still true.
    if (ready <= 0) return true;
    char buffer[65536];
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Process& p = processes_[owners[k].first];
      int stream = owners[k].second;
      if (stream == 0) {
        ssize_t n = ::write(p.in, p.queued.data(), p.queued.size());
        // A full pipe may take only part: of 100000 queued bytes, 65536 written leaves 34464 for
        // the next POLLOUT.
        if (n > 0) p.queued.erase(0, static_cast<std::size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) p.queued.clear();  // the child stopped reading
        if (p.queued.empty() && (p.close_when_written || n < 0)) close_fd(p.in);
        continue;
      }
      int& fd = stream == 1 ? p.out : p.err;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (stream == 1 ? p.output : p.errors).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_fd(fd);
      }
      if (p.out < 0 && p.err < 0 && !p.ended) reap(p);
    }
    return true;
  }

  std::string& output(ChildId id) override { return processes_[id].output; }
  const std::string& errors(ChildId id) const override { return processes_[id].errors; }
  bool ended(ChildId id) const override { return processes_[id].ended; }
  int status(ChildId id) const override { return processes_[id].status; }

 private:
  // Both output pipes have closed: the child is ending, so waiting is short.
  static void reap(Process& p) {
    // Closed before waiting, so that a child still reading its input sees the end of it rather
    // than hanging the wait.
    close_fd(p.in);
    p.queued.clear();
    std::uint32_t status = 0;
    common::wait_process(static_cast<std::uintptr_t>(p.pid), status);
    p.status = static_cast<int>(status);
    p.ended = true;
  }

  std::string agent_;
  std::vector<Process> processes_;
};

}  // namespace

std::unique_ptr<ChildSet> make_process_set(const std::string& agent) {
  return std::make_unique<ProcessSet>(agent);
}

}  // namespace hsc::app
