/*
 * Starts a child with CreateProcessW and collects its end through the process handle.
 * start_process builds a quoted command line, makes inheritable handles for the three streams,
 * names them in an attribute list that limits what the child inherits, and closes its own copies
 * after the call. The process handle it returns belongs to the caller and goes to either
 * wait_process or release_process, once, since both close it.
 */
#include "common/process.h"

#include <memory>

#include "common/windows/win32.h"

namespace hsc::common {

std::error_code start_process(const std::string& program, const std::vector<std::string>& args,
                              const ChildStreams& streams, std::uintptr_t& process) {
  std::wstring application = wide(program);
  std::wstring line;
  // The child's parser takes the first item as the program's name, so the quoted path leads the
  // line.
  append_quoted(line, application);
  for (const std::string& arg : args) {
    line.push_back(L' ');
    append_quoted(line, wide(arg));
  }
  // Inheritable copies of the three handles, made for this child alone and
  // named in its handle list, so that it inherits them and nothing else.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE owned[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  const ChildStream* which[3] = {&streams.in, &streams.out, &streams.err};
  const DWORD standard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    const ChildStream& s = *which[i];
    HANDLE source = INVALID_HANDLE_VALUE;
    if (s.kind == ChildStream::Kind::Null) {
      owned[i] = ::CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
      continue;
    }
    source = s.kind == ChildStream::Kind::Given ? reinterpret_cast<HANDLE>(s.native) : std_handle(standard[i]);
    if (source != INVALID_HANDLE_VALUE && source != nullptr) {
      ::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &owned[i], 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    }
  }
  HANDLE list[3];
  DWORD listed = 0;
  for (HANDLE h : owned) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) continue;
    bool seen = false;
    for (DWORD k = 0; k < listed; ++k) seen = seen || list[k] == h;
    if (!seen) list[listed++] = h;
  }
  STARTUPINFOEXW startup{};
  // cb must cover the extended structure, because EXTENDED_STARTUPINFO_PRESENT makes the system
  // read lpAttributeList behind the ordinary part.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = owned[0];
  startup.StartupInfo.hStdOutput = owned[1];
  startup.StartupInfo.hStdError = owned[2];
  // The first call is expected to fail and only reports the size needed; the second one
  // initialises the storage.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto storage = std::make_unique<char[]>(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  bool have_list = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
  // The attribute keeps a pointer to list, not a copy, so the array must live until the attribute
  // list is deleted.
  if (have_list && listed > 0 &&
      ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list, listed * sizeof(HANDLE),
                                  nullptr, nullptr)) {
    startup.lpAttributeList = attributes;
  }
  PROCESS_INFORMATION info{};
  // Without a handle list no handle at all is inherited: a child with no
  // standard streams is better than one holding our sockets.
  BOOL inherit = startup.lpAttributeList != nullptr ? TRUE : FALSE;
  // CreateProcessW may change the command line in place, so it needs a writable buffer.
  BOOL ok = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, inherit,
                             EXTENDED_STARTUPINFO_PRESENT | (streams.no_window ? CREATE_NO_WINDOW : 0), nullptr, nullptr, &startup.StartupInfo, &info);
  // Taken before the clean-up below, whose calls could overwrite the thread's last error.
  std::error_code error = ok ? std::error_code() : last_error();
  if (have_list) ::DeleteProcThreadAttributeList(attributes);
  for (HANDLE h : owned) {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
  if (!ok) return error;
  ::CloseHandle(info.hThread);
  process = reinterpret_cast<std::uintptr_t>(info.hProcess);
  return {};
}

std::error_code wait_process(std::uintptr_t process, std::uint32_t& status) {
  HANDLE h = reinterpret_cast<HANDLE>(process);
  std::error_code error;
  DWORD code = 0;
  // If the wait fails, the exit code is not asked for and status becomes 0, so the returned error
  // must be checked first. last_error also has to run before CloseHandle.
  if (::WaitForSingleObject(h, INFINITE) == WAIT_FAILED || !::GetExitCodeProcess(h, &code)) error = last_error();
  ::CloseHandle(h);
  status = code;
  return error;
}

// Closing the handle does not end the process; 0 stands for no handle.
void release_process(std::uintptr_t process) {
  if (process != 0) ::CloseHandle(reinterpret_cast<HANDLE>(process));
}

}  // namespace hsc::common
