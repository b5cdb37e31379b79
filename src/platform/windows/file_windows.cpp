// Reading files on Windows, for the content digests.
#include "platform/windows/windows_common.h"

#include "platform/fixed_error.h"
#include "platform/platform.h"

namespace hsc::platform {

InputFile::~InputFile() {
  // -1 stands for no open file; open() stores a handle only once its checks have passed.
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::error_code InputFile::open(std::string_view path) {
  if (has_nul(path)) return make_error(FixedError::NulInPath);
  HANDLE h = ::CreateFileW(long_form(NativePath(path)).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  // CreateFileW also opens pipes, consoles and other devices. The handle is closed here because
  // the destructor does not know of it yet.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return make_error(FixedError::NotRegularFile);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

// Asks the system again through the open handle, exactly as length() does.
std::error_code InputFile::opened_length(std::uint64_t& bytes) { return length(bytes); }

std::error_code InputFile::length(std::uint64_t& bytes) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return last_error();
  bytes = static_cast<std::uint64_t>(size.QuadPart);
  return {};
}

std::error_code InputFile::read(void* buffer, std::size_t size, std::size_t& got) {
  DWORD read = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(size), &read, nullptr)) {
    DWORD code = ::GetLastError();
    // Reaching the end is not an error: the caller sees success with `got` at 0.
    if (code != ERROR_HANDLE_EOF) return windows_error(code);
  }
  got = read;
  return {};
}

std::error_code InputFile::read_exact_at(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    // The handle is synchronous, so this structure merely supplies the position, split into two
    // 32-bit halves. The read still moves the file pointer, so a later read() continues from where
    // this one ended.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out, static_cast<DWORD>(size), &read, &at)) {
      DWORD code = ::GetLastError();
      if (code != ERROR_HANDLE_EOF) return windows_error(code);
    }
    // No progress means the file ends inside the range: asking for 100 bytes at offset 50 of a
    // 120-byte file gets 70, then fails here.
    if (read == 0) return make_error(FixedError::UnexpectedEnd);
    out += read;
    offset += read;
    size -= read;
  }
  return {};
}

}  // namespace hsc::platform
