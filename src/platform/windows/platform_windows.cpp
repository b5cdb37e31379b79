// The platform on Windows. Names and paths arrive as UTF-16 and are held as
// WTF-8 bytes, so that names with unpaired surrogates still open; they turn
// back into UTF-16 only at the system calls. This file holds what is not
// about folders, files, processes or digests.
#include "platform/windows/windows_common.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/fixed_error.h"
#include "platform/platform.h"
#include "common/text.h"
#include "platform/windows/entry_rules.h"

namespace hsc::platform {
std::string to_text(std::string_view path) { return wtf8_to_text(path); }

bool is_text(std::string_view path) { return wtf8_is_text(path); }

std::optional<NativePath> environment_variable(const char* name) {
  std::wstring key = wide(name);
  // With no buffer the call returns the size needed, including the terminating null.
  DWORD size = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  // Zero alone does not prove the variable is missing; only the not-found error does, and anything
  // else is taken as an empty value.
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return NativePath();
  }
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), size);
  // A successful second call leaves out the null, so its length is below `size`. Otherwise the
  // variable grew between the two calls, and it is reported as absent.
  if (length >= size) return std::nullopt;
  return native(value.data(), length);
}

NativePath plain_path(NativePath path) { return windows_rules::strip_extended_prefix(std::move(path)); }

std::optional<NativePath> final_path(const NativePath& path) {
  if (has_nul(path)) return std::nullopt;
  // Links are followed to their target, and the backup flag lets folders be opened as well.
  HANDLE h = ::CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(512, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) {
      ::CloseHandle(h);
      return std::nullopt;
    }
    if (length < buffer.size()) {
      ::CloseHandle(h);
      return native(buffer.data(), length);
    }
    // A result that does not fit returns the size needed instead: 700 grows the buffer from 512 to
    // 1024 units, and the call is made again.
    buffer.resize(std::max<std::size_t>(length + 1, buffer.size() * 2));
  }
}

NativePath join_path(std::string_view parent, std::string_view name) {
  NativePath path(parent);
  // Either kind of slash counts as a separator already there. "C:" and "x" give "C:\x", while an
  // empty parent gives "\x".
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  if (path.empty()) path.push_back('\\');
  path.append(name);
  return path;
}

char path_separator() { return '\\'; }

const char* nul_in_path_text() { return "strings passed to WinAPI cannot contain NULs"; }

std::string error_text(std::error_code error) {
  if (is_fixed_error(error)) return error.message();
  wchar_t* buffer = nullptr;
  // The system allocates the text, hence LocalFree below. Inserts are ignored because no arguments
  // are passed to fill them.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) {
    // System messages end in a line break, which would split the text from the number added after
    // it.
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' || buffer[length - 1] == L' ')) {
      --length;
    }
    message = to_text(native(buffer, length));
  } else {
    message = "OS Error " + std::to_string(error.value());
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  return message + " (os error " + std::to_string(error.value()) + ")";
}

unsigned processor_count() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  // Counts logical processors of the current processor group, so at most 64.
  return info.dwNumberOfProcessors;
}

void name_this_thread(const char*) {}

void exit_now(int status) { ::ExitProcess(static_cast<UINT>(status)); }

std::error_code read_stdin(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  HANDLE h = std_handle(STD_INPUT_HANDLE);
  // No usable input handle is treated as empty input: success with nothing read.
  if (h == INVALID_HANDLE_VALUE) return {};
  if (is_console(h)) {
    // A console gives UTF-16; hand it on as UTF-8, keeping what does not fit.
    static std::string pending;
    // The console is asked again only when everything from the previous read has been handed out.
    if (pending.empty()) {
      wchar_t units[4096];
      DWORD read = 0;
      if (!::ReadConsoleW(h, units, 4096, &read, nullptr)) return last_error();
      if (read == 0) return {};
      pending = wtf8_to_text(native(units, read));
    }
    got = std::min(size, pending.size());
    std::memcpy(buffer, pending.data(), got);
    // The cut may fall inside a multi-byte character; its remaining bytes come first in the next
    // call, so the stream as a whole stays intact.
    pending.erase(0, got);
    return {};
  }
  DWORD read = 0;
  // The cap keeps the size within the 32 bits ReadFile takes; callers must expect short reads
  // anyway.
  if (!::ReadFile(h, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30)), &read, nullptr)) {
    // A pipe whose writer has gone has simply ended.
    DWORD code = ::GetLastError();
    return code == ERROR_BROKEN_PIPE ? std::error_code() : windows_error(code);
  }
  got = read;
  return {};
}

}  // namespace hsc::platform
