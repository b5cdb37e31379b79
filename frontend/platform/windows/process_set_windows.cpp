// Children on Windows: CreateProcessW with a safely quoted command line and
// three named pipes each, whose ends on our side are served by overlapped
// reads and writes on one completion port, so one thread serves them all.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

#include "common/process.h"
#include "common/windows/win32.h"
#include "frontend/agent_client/child_set.h"

namespace hsc::app {
namespace {

using common::last_error;

// This is the size of each stream's buffer and the size asked for the pipe's own buffers, so no
// single read or write moves more.
constexpr DWORD PIPE_BYTES = 65536;

// One of our ends of a child's pipes, with its one operation in flight.
struct Stream {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The system uses this and the buffer until the completion is posted, so a Stream must not move
  // or be freed while it is busy.
  OVERLAPPED overlapped{};
  bool busy = false;
  char buffer[PIPE_BYTES];
};

struct Process {
  HANDLE handle = nullptr;
  Stream streams[3];  // input, output, errors
  // Bytes still to be written, including those of the write in flight, which leave only when it
  // completes.
  std::string queued;
  bool close_when_written = false;
  std::string output, errors;
  bool ended = false;
  int status = -1;
};

void close_handle(HANDLE& h) {
  if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
}

class ProcessSet final : public ChildSet {
 public:
  explicit ProcessSet(std::string agent) : agent_(std::move(agent)) {
    // The port starts tied to no file; start() ties each pipe to it. A failure leaves it null,
    // which start() reports.
    port_ = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  }

  ~ProcessSet() override {
    for (auto& p : processes_) {
      if (!p->ended && p->handle != nullptr) ::TerminateProcess(p->handle, 1);
      for (Stream& s : p->streams) {
        // Cancelling only asks: a cancelled operation still posts its packet, which the loop below
        // collects.
        if (s.busy) ::CancelIoEx(s.pipe, &s.overlapped);
      }
    }
    // The buffers must outlive every operation the system still holds.
    while (in_flight_ > 0) {
      DWORD bytes;
      ULONG_PTR key;
      OVERLAPPED* done = nullptr;
      // A failed or cancelled operation also returns false, but it sets done and counts as
      // collected. False with done null means that no packet came within five seconds.
      if (!::GetQueuedCompletionStatus(port_, &bytes, &key, &done, 5000) && done == nullptr) break;
      --in_flight_;
    }
    for (auto& p : processes_) {
      for (Stream& s : p->streams) close_handle(s.pipe);
      if (p->handle != nullptr) ::CloseHandle(p->handle);
    }
    if (port_ != nullptr) ::CloseHandle(port_);
  }

  std::error_code start(const std::vector<std::string>& args, bool input, ChildId& id) override {
    if (port_ == nullptr) return last_error();
    auto p = std::make_unique<Process>();
    // The id is the index the child will have. Entries are never removed, so it stays valid; a
    // failed start adds none, so the next one gets the same id.
    id = processes_.size();
    // The child's ends; the child gets inheritable copies of them alone.
    HANDLE theirs[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    auto fail = [&]() {
      // The error is read first, since closing handles can change it.
      std::error_code error = last_error();
      for (HANDLE& h : theirs) close_handle(h);
      for (Stream& s : p->streams) close_handle(s.pipe);
      return error;
    };
    for (int i = 0; i < 3; ++i) {
      if (i == 0 && !input) {
        // Reading NUL gives the child end of file at once. Our streams[0].pipe stays invalid, so
        // send() drops what it is given.
        theirs[0] = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (theirs[0] == INVALID_HANDLE_VALUE) return fail();
        continue;
      }
      std::wstring name = L"\\\\.\\pipe\\hoardscanner-app-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(id) + L"-" + std::to_wstring(i);
      // Directions are seen from our side: we write the child's input and read the other two. Only
      // our end is overlapped; the child's end is opened for plain blocking use.
      DWORD direction = i == 0 ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
      HANDLE ours = ::CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, PIPE_BYTES,
                                       PIPE_BYTES, 0, nullptr);
      if (ours == INVALID_HANDLE_VALUE) return fail();
      p->streams[i].pipe = ours;
      theirs[i] = ::CreateFileW(name.c_str(), i == 0 ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      if (theirs[i] == INVALID_HANDLE_VALUE) return fail();
      // The key carries child and stream: the errors of child 2 get 2 * 3 + 2 = 8, from which
      // wait() recovers 8 / 3 = 2 and 8 % 3 = 2.
      if (::CreateIoCompletionPort(ours, port_, id * 3 + i, 0) == nullptr) return fail();
    }
    common::ChildStreams streams{common::ChildStream::given(reinterpret_cast<std::intptr_t>(theirs[0])),
                                 common::ChildStream::given(reinterpret_cast<std::intptr_t>(theirs[1])),
                                 common::ChildStream::given(reinterpret_cast<std::intptr_t>(theirs[2])), true};
    std::uintptr_t process = 0;
    if (std::error_code error = common::start_process(agent_, args, streams, process)) {
      for (HANDLE& h : theirs) close_handle(h);
      for (Stream& s : p->streams) close_handle(s.pipe);
      return error;
    }
    // Our copies must go: while a write end stays open here, the reads never see the pipe break
    // and the child never counts as ended.
    for (HANDLE& h : theirs) close_handle(h);
    p->handle = reinterpret_cast<HANDLE>(process);
    // The set holds pointers, so a growing vector does not move buffers that the system is using.
    processes_.push_back(std::move(p));
    Process& started = *processes_.back();
    read_next(started, 1);
    read_next(started, 2);
    return {};
  }

  void send(ChildId id, std::string_view bytes) override {
    Process& p = *processes_[id];
    if (p.streams[0].pipe == INVALID_HANDLE_VALUE) return;
    p.queued.append(bytes);
    write_next(p);
  }

  void close_input(ChildId id) override {
    Process& p = *processes_[id];
    p.close_when_written = true;
    // With bytes still queued or in flight, the close is left to wait(), which does it once the
    // last write completes.
    if (p.queued.empty() && !p.streams[0].busy) close_handle(p.streams[0].pipe);
  }

  bool wait(int timeout_ms) override {
    // With no operation in flight no packet can come, and an endless wait would hang.
    if (in_flight_ == 0) return false;
    DWORD wait_ms = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    for (;;) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* done = nullptr;
      BOOL ok = ::GetQueuedCompletionStatus(port_, &bytes, &key, &done, wait_ms);
      if (done == nullptr) return true;  // timed out, or nothing more for now
      --in_flight_;
      Process& p = *processes_[key / 3];
      int stream = static_cast<int>(key % 3);
      Stream& s = p.streams[stream];
      s.busy = false;
      if (stream == 0) {
        if (ok) {
          // Only what was written goes; the rest, with anything queued meanwhile, is sent by
          // write_next below.
          p.queued.erase(0, bytes);
        } else {
          p.queued.clear();  // the child stopped reading
        }
        if (p.queued.empty() && (p.close_when_written || !ok)) {
          close_handle(s.pipe);
        } else {
          write_next(p);
        }
      } else if (ok || ::GetLastError() == ERROR_MORE_DATA) {
        (stream == 1 ? p.output : p.errors).append(s.buffer, bytes);
        read_next(p, stream);
      } else {
        close_handle(s.pipe);
        if (p.streams[1].pipe == INVALID_HANDLE_VALUE && p.streams[2].pipe == INVALID_HANDLE_VALUE) reap(p);
      }
      // Only the first packet is waited for; the following rounds collect what is already there
      // and then return.
      wait_ms = 0;
    }
  }

  std::string& output(ChildId id) override { return processes_[id]->output; }
  const std::string& errors(ChildId id) const override { return processes_[id]->errors; }
  bool ended(ChildId id) const override { return processes_[id]->ended; }
  int status(ChildId id) const override { return processes_[id]->status; }

 private:
  void read_next(Process& p, int stream) {
    Stream& s = p.streams[stream];
    s.overlapped = OVERLAPPED{};
    if (::ReadFile(s.pipe, s.buffer, PIPE_BYTES, nullptr, &s.overlapped) || ::GetLastError() == ERROR_IO_PENDING) {
      // Done at once or not: the completion comes through the port.
      s.busy = true;
      ++in_flight_;
      return;
    }
    // A read refused outright posts no packet, so the closing and reaping that wait() would do
    // happen here.
    close_handle(s.pipe);
    if (p.streams[1].pipe == INVALID_HANDLE_VALUE && p.streams[2].pipe == INVALID_HANDLE_VALUE) reap(p);
  }

  void write_next(Process& p) {
    Stream& s = p.streams[0];
    if (s.busy || p.queued.empty() || s.pipe == INVALID_HANDLE_VALUE) return;
    // A longer queue goes out in turns: 150000 bytes are written as 65536, 65536 and 18928.
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(p.queued.size(), PIPE_BYTES));
    // The write runs from this copy, so send() may append to queued, and so move its storage,
    // meanwhile.
    std::memcpy(s.buffer, p.queued.data(), n);
    s.overlapped = OVERLAPPED{};
    if (::WriteFile(s.pipe, s.buffer, n, nullptr, &s.overlapped) || ::GetLastError() == ERROR_IO_PENDING) {
      s.busy = true;
      ++in_flight_;
      return;
    }
    p.queued.clear();
    close_handle(s.pipe);
  }

  // Both output pipes have closed: the child is ending, so waiting is short.
  static void reap(Process& p) {
    // This stands as the status if the exit code cannot be read.
    DWORD code = 1;
    ::WaitForSingleObject(p.handle, INFINITE);
    ::GetExitCodeProcess(p.handle, &code);
    p.status = static_cast<int>(code);
    p.ended = true;
  }

  std::string agent_;
  HANDLE port_ = nullptr;
  std::vector<std::unique_ptr<Process>> processes_;
  std::size_t in_flight_ = 0;
};

}  // namespace

std::unique_ptr<ChildSet> make_process_set(const std::string& agent) {
  return std::make_unique<ProcessSet>(agent);
}

}  // namespace hsc::app
