// Children of the agent program, run side by side and served from one
// thread: their output is collected as it comes and their input is written
// as they take it, so no pipe between us can fill up on both sides at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hsc::app {

using ChildId = std::size_t;

class ChildSet {
 public:
  virtual ~ChildSet() = default;

  // Starts the agent with these arguments (UTF-8, or WTF-8 on Windows). With
  // `input` its standard input is a pipe fed by `send`; otherwise it is empty.
  virtual std::error_code start(const std::vector<std::string>& args, bool input, ChildId& id) = 0;
  // Queues bytes for the child's input; `wait` writes them as the child
  // reads, never blocking on a full pipe.
  virtual void send(ChildId id, std::string_view bytes) = 0;
  // Closes the child's input once everything queued has been written.
  virtual void close_input(ChildId id) = 0;

  // Waits until some child has new output or has ended, or until
  // `timeout_ms` passed (negative: no limit). False when no child is left to
  // wait for.
  virtual bool wait(int timeout_ms) = 0;

  // Standard output read so far; the caller erases what it has used.
  virtual std::string& output(ChildId id) = 0;
  // Standard error read so far.
  virtual const std::string& errors(ChildId id) const = 0;
  // True once the child's output has ended and the child has exited; its
  // exit status is then `status`.
  virtual bool ended(ChildId id) const = 0;
  virtual int status(ChildId id) const = 0;
};

// The real children: the program `agent` started as a process for each.
// Children still running when the set is destroyed are ended.
std::unique_ptr<ChildSet> make_process_set(const std::string& agent);

}  // namespace hsc::app
