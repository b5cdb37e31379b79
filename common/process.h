// Starting a child process, the one way both programs do it: the child gets
// its three standard streams and nothing else of ours, so no socket, pipe or
// file of this process outlives it in a child (a browser started by an
// opener would otherwise keep the window's port bound after we end).
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace hsc::common {

// One standard stream of a child: ours, the null device, or a descriptor
// (POSIX) or handle (Windows) of ours given as that stream.
struct ChildStream {
  enum class Kind { Inherit, Null, Given };
  Kind kind = Kind::Null;
  std::intptr_t native = -1;

  static ChildStream inherit() { return {Kind::Inherit, -1}; }
  static ChildStream null() { return {Kind::Null, -1}; }
  static ChildStream given(std::intptr_t native) { return {Kind::Given, native}; }
};

struct ChildStreams {
  ChildStream in, out, err;
  // Windows: the child opens no console window of its own (an agent behind
  // a window). Not for a child that writes to our console.
  bool no_window = false;
};

// Starts `program` with `args` (without the program's own name; native bytes
// on POSIX, WTF-8 on Windows, where each argument is quoted to arrive
// whole). The environment and the working folder are inherited; the child
// gets the default action for SIGPIPE back, as a shell gives it. `process`
// receives the process id (POSIX) or the process handle (Windows), which
// the caller waits for or closes.
std::error_code start_process(const std::string& program, const std::vector<std::string>& args,
                              const ChildStreams& streams, std::uintptr_t& process);

// Waits without limit for a process that start_process started to end and
// gives its exit status; a POSIX child that a signal ended gives 128 plus
// the signal's number, as a shell reports it. The process is done with
// afterwards, waited for or not.
std::error_code wait_process(std::uintptr_t process, std::uint32_t& status);

// Lets a process go on alone: nobody will wait for it.
void release_process(std::uintptr_t process);

}  // namespace hsc::common
