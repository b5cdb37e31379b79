// Child processes on Windows, with command lines quoted so that each
// argument arrives whole.
#include "platform/windows/windows_common.h"

#include <string>
#include <vector>

#include "platform/platform.h"

namespace hsc::platform {
namespace {

// Quotes one argument so that the child's command-line parser gives it back
// exactly: no argument can split in two or run into the next.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line.push_back(arg[i]);
  }
  line.push_back(L'"');
}

}  // namespace

std::error_code start_child(const NativePath& program, const std::vector<NativePath>& args,
                            ChildStreams streams, Child& child) {
  std::wstring application = wide(program);
  std::wstring line;
  append_quoted(line, application);
  for (const NativePath& arg : args) {
    line.push_back(L' ');
    append_quoted(line, wide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE owned[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    if (streams == ChildStreams::Null) {
      owned[i] = ::CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
    } else {
      HANDLE mine = std_handle(which[i]);
      if (mine != INVALID_HANDLE_VALUE) {
        ::DuplicateHandle(::GetCurrentProcess(), mine, ::GetCurrentProcess(), &owned[i], 0, TRUE,
                          DUPLICATE_SAME_ACCESS);
      }
    }
  }
  startup.hStdInput = owned[0];
  startup.hStdOutput = owned[1];
  startup.hStdError = owned[2];
  PROCESS_INFORMATION process{};
  BOOL ok = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process);
  std::error_code error = ok ? std::error_code() : last_error();
  for (HANDLE h : owned) {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
  if (!ok) return error;
  ::CloseHandle(process.hThread);
  child.handle = reinterpret_cast<std::uintptr_t>(process.hProcess);
  return {};
}

std::error_code wait_child(Child& child, std::uint32_t& status) {
  HANDLE h = reinterpret_cast<HANDLE>(child.handle);
  std::error_code error;
  DWORD code = 0;
  if (::WaitForSingleObject(h, INFINITE) == WAIT_FAILED || !::GetExitCodeProcess(h, &code)) error = last_error();
  ::CloseHandle(h);
  child.handle = 0;
  status = code;
  return error;
}

void release_child(Child& child) {
  if (child.handle != 0) ::CloseHandle(reinterpret_cast<HANDLE>(child.handle));
  child.handle = 0;
}

}  // namespace hsc::platform
