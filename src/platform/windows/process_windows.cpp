// Child processes on Windows.
#include "platform/windows/windows_common.h"

#include <string>
#include <vector>

#include "common/process.h"
#include "platform/platform.h"

namespace hsc::platform {

// Gives all three standard streams the same treatment, discarded or inherited. The handle stored
// in `child` is then closed by wait_child or release_child.
std::error_code start_child(const NativePath& program, const std::vector<NativePath>& args,
                            ChildStreams streams, Child& child) {
  common::ChildStream stream =
      streams == ChildStreams::Null ? common::ChildStream::null() : common::ChildStream::inherit();
  return common::start_process(program, args, {stream, stream, stream}, child.handle);
}

std::error_code wait_child(Child& child, std::uint32_t& status) {
  HANDLE h = reinterpret_cast<HANDLE>(child.handle);
  std::error_code error;
  DWORD code = 0;
  // The error is taken before the handle is closed, and the handle is closed even on failure.
  if (::WaitForSingleObject(h, INFINITE) == WAIT_FAILED || !::GetExitCodeProcess(h, &code)) error = last_error();
  ::CloseHandle(h);
  // Zero marks the handle as gone, so a later release_child does nothing.
  child.handle = 0;
  // Stays 0 when waiting failed, so check the returned error before trusting it.
  status = code;
  return error;
}

void release_child(Child& child) {
  if (child.handle != 0) ::CloseHandle(reinterpret_cast<HANDLE>(child.handle));
  child.handle = 0;
}

}  // namespace hsc::platform
