// The platform on Windows. Names and paths arrive as UTF-16 and are held as
// WTF-8 bytes, so that names with unpaired surrogates still open; they turn
// back into UTF-16 only at the system calls.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/fatal.h"
#include "platform/platform.h"
#include "platform/fixed_error.h"
#include "platform/text.h"
#include "platform/windows/entry_rules.h"

namespace hsc::platform {
namespace {

std::wstring wide(std::string_view wtf8) {
  std::u16string w = wtf8_to_wide(wtf8);
  return std::wstring(w.begin(), w.end());
}

NativePath native(const wchar_t* text, std::size_t length) {
  return wide_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::error_code windows_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

std::error_code last_error() { return windows_error(::GetLastError()); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Paths at or beyond the ordinary limit go to the system in the
// extended-length form, which also turns off the system's own path rewriting.
std::wstring long_form(const NativePath& path) {
  std::wstring w = wide(path);
  if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) return w;
  // The extended-length form takes only full paths.
  DWORD need = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (need != 0) {
    std::wstring full(need, L'\0');
    DWORD length = ::GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
    if (length != 0 && length < need) w.assign(full.data(), length);
  }
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  if (w.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + w.substr(2);
  return L"\\\\?\\" + w;
}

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

HANDLE std_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void write_handle(DWORD which, std::string_view bytes) {
  HANDLE h = std_handle(which);
  if (h == INVALID_HANDLE_VALUE) return;
  if (is_console(h)) {
    // The console shows UTF-16; UTF-8 bytes would come out in its code page.
    std::u16string text = wtf8_to_wide(bytes);
    const auto* data = reinterpret_cast<const wchar_t*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 14));
      if (!::WriteConsoleW(h, data, chunk, &written, nullptr) || written == 0) return;
      data += written;
      left -= written;
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

std::int64_t unix_seconds(FILETIME time) {
  std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  if (ticks < 116444736000000000ull) return 0;
  return static_cast<std::int64_t>((ticks - 116444736000000000ull) / 10000000);
}

}  // namespace

std::string to_text(std::string_view path) { return wtf8_to_text(path); }

bool is_text(std::string_view path) { return wtf8_is_text(path); }

std::optional<NativePath> environment_variable(const char* name) {
  std::wstring key = wide(name);
  DWORD size = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return NativePath();
  }
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;
  return native(value.data(), length);
}

NativePath plain_path(NativePath path) { return windows_rules::strip_extended_prefix(std::move(path)); }

std::optional<NativePath> final_path(const NativePath& path) {
  if (has_nul(path)) return std::nullopt;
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
    buffer.resize(std::max<std::size_t>(length + 1, buffer.size() * 2));
  }
}

bool is_folder(const NativePath& path) {
  if (has_nul(path)) return false;
  HANDLE h = ::CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool folder = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::CloseHandle(h);
  return folder;
}

std::optional<NativePath> executable_path() {
  std::wstring buffer(512, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return native(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

NativePath join_path(std::string_view parent, std::string_view name) {
  NativePath path(parent);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  if (path.empty()) path.push_back('\\');
  path.append(name);
  return path;
}

char path_separator() { return '\\'; }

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

const char* nul_in_path_text() { return "strings passed to WinAPI cannot contain NULs"; }

std::string error_text(std::error_code error) {
  if (is_fixed_error(error)) return error.message();
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) {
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

void write_stdout(std::string_view bytes) { write_handle(STD_OUTPUT_HANDLE, bytes); }

void write_stderr(std::string_view bytes) { write_handle(STD_ERROR_HANDLE, bytes); }

namespace {

bool is_terminal(DWORD which) {
  HANDLE h = std_handle(which);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (is_console(h)) return true;
  if (::GetFileType(h) != FILE_TYPE_PIPE) return false;
  // MSYS and Cygwin terminals attach through pipes with telling names.
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, info, sizeof buffer)) return false;
  std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  std::size_t slash = name.rfind(L'\\');
  std::wstring last = slash == std::wstring::npos ? name : name.substr(slash + 1);
  bool prefix = last.rfind(L"msys-", 0) == 0 || last.rfind(L"cygwin-", 0) == 0;
  return prefix && last.find(L"-pty") != std::wstring::npos;
}

}  // namespace

bool stdout_is_terminal() { return is_terminal(STD_OUTPUT_HANDLE); }

bool stderr_is_terminal() { return is_terminal(STD_ERROR_HANDLE); }

unsigned processor_count() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

void name_this_thread(const char*) {}

void exit_now(int status) { ::ExitProcess(static_cast<UINT>(status)); }

// --- Folder listing -------------------------------------------------------

struct FolderReader::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  bool pending = false;  // `data` holds an entry not yet handed out
  bool exact = false;
  std::error_code error;
  WIN32_FIND_DATAW data;
  NativePath folder;
  NativePath name;
};

FolderReader::FolderReader() : state_(new State) {}

FolderReader::~FolderReader() {
  close();
  delete state_;
}

void FolderReader::set_exact_metadata(bool exact) { state_->exact = exact; }

std::error_code FolderReader::open(const NativePath& path, bool, std::uint64_t, const HeldFolderRef&) {
  close();
  State& s = *state_;
  if (path.empty()) return windows_error(ERROR_PATH_NOT_FOUND);
  if (has_nul(path)) return windows_error(ERROR_INVALID_NAME);
  s.folder = path;
  s.error.clear();
  std::wstring pattern = long_form(join_path(path, "*"));
  s.find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &s.data, FindExSearchNameMatch, nullptr, 0);
  if (s.find == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {};  // no entries at all
    return windows_error(code);
  }
  s.pending = true;
  return {};
}

void FolderReader::close() {
  if (state_->find != INVALID_HANDLE_VALUE) ::FindClose(state_->find);
  state_->find = INVALID_HANDLE_VALUE;
  state_->pending = false;
}

// Listing goes by path here: a search handle is no folder to open names in.
HeldFolderRef FolderReader::hold() {
  close();
  return {};
}

bool FolderReader::next(FolderEntry& entry) {
  State& s = *state_;
  if (s.find == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    if (!s.pending && !::FindNextFileW(s.find, &s.data)) {
      // The end, or an error that breaks the listing off.
      DWORD code = ::GetLastError();
      if (code != ERROR_NO_MORE_FILES && !s.error) s.error = windows_error(code);
      close();
      return false;
    }
    s.pending = false;
    const WIN32_FIND_DATAW& d = s.data;
    const wchar_t* name = d.cFileName;
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    s.name = native(name, std::wcslen(name));
    DWORD attributes = d.dwFileAttributes;
    DWORD tag = d.dwReserved0;
    std::uint64_t length = (std::uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow;
    FILETIME written = d.ftLastWriteTime;
    if (s.exact) {
      // The listing's sizes may lag behind files being written; ask the file.
      std::wstring full = long_form(join_path(s.folder, s.name));
      HANDLE h = ::CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        bool ok = ::GetFileInformationByHandle(h, &info);
        FILE_ATTRIBUTE_TAG_INFO tag_info{};
        if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag_info, sizeof tag_info)) {
          tag = tag_info.ReparseTag;
        }
        if (!ok && !s.error) s.error = windows_error(::GetLastError());
        ::CloseHandle(h);
        if (!ok) continue;
        attributes = info.dwFileAttributes;
        length = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        written = info.ftLastWriteTime;
      } else {
        // Facts the listing already gave serve for an entry that may not be
        // opened; one that vanished is gone; any other failure leaves the
        // folder incomplete.
        DWORD code = ::GetLastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) {
          if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && !s.error) {
            s.error = windows_error(code);
          }
          continue;
        }
      }
    }
    EntryType type = windows_rules::classify_entry(attributes, tag);
    if (type == EntryType::Skip) continue;
    std::optional<std::uint64_t> allocated;
    if (windows_rules::wants_allocated_size(attributes)) {
      std::wstring full = wide(join_path(s.folder, s.name));
      DWORD high = 0;
      DWORD low = ::GetCompressedFileSizeW(full.c_str(), &high);
      if (low != INVALID_FILE_SIZE || ::GetLastError() == NO_ERROR) allocated = (std::uint64_t{high} << 32) | low;
    }
    entry.name = s.name;
    entry.type = type;
    entry.regular = type == EntryType::File;
    entry.size_on_disk = windows_rules::size_on_disk(attributes, length, allocated);
    entry.length = length;
    entry.modified = unix_seconds(written);
    entry.device = 0;
    entry.file_id = 0;
    entry.links = 1;
    return true;
  }
}

std::error_code FolderReader::error() const { return state_->error; }

bool is_volume_root(const NativePath& path) {
  // No parent: a drive ("C:", "C:\"), a share ("\\server\share", with or
  // without its separator), the same in the extended-length form, or a
  // lone separator.
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  if (p.rfind("\\\\?\\UNC\\", 0) == 0) {
    p = "\\\\" + p.substr(8);
  } else if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) {
    p = p.substr(4);
  }
  std::size_t rest = 0;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    rest = 2;
  } else if (p.rfind("\\\\", 0) == 0) {
    std::size_t server_end = p.find('\\', 2);
    if (server_end == std::string::npos) return true;
    std::size_t share_end = p.find('\\', server_end + 1);
    rest = share_end == std::string::npos ? p.size() : share_end;
  }
  std::string_view tail = std::string_view(p).substr(rest);
  return tail.find_first_not_of('\\') == std::string_view::npos;
}

std::optional<VolumeSpace> volume_space(const NativePath& path) {
  if (has_nul(path)) return std::nullopt;
  ULARGE_INTEGER free_to_caller, total, total_free;
  if (!::GetDiskFreeSpaceExW(wide(path).c_str(), &free_to_caller, &total, &total_free)) return std::nullopt;
  return VolumeSpace{total.QuadPart, free_to_caller.QuadPart};
}

// --- Reading files ----------------------------------------------------------

InputFile::~InputFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::error_code InputFile::open(std::string_view path) {
  if (has_nul(path)) return make_error(FixedError::NulInPath);
  HANDLE h = ::CreateFileW(long_form(NativePath(path)).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return make_error(FixedError::NotRegularFile);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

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
    if (code != ERROR_HANDLE_EOF) return windows_error(code);
  }
  got = read;
  return {};
}

std::error_code InputFile::read_exact_at(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out, static_cast<DWORD>(size), &read, &at)) {
      DWORD code = ::GetLastError();
      if (code != ERROR_HANDLE_EOF) return windows_error(code);
    }
    if (read == 0) return make_error(FixedError::UnexpectedEnd);
    out += read;
    offset += read;
    size -= read;
  }
  return {};
}

struct CngDigest {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG length = 0;
};

CryptoDigest::CryptoDigest(CryptoAlgorithm algorithm) : state_(new CngDigest) {
  auto* s = static_cast<CngDigest*>(state_);
  const wchar_t* id = algorithm == CryptoAlgorithm::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA1_ALGORITHM;
  ULONG written = 0;
  if (::BCryptOpenAlgorithmProvider(&s->algorithm, id, nullptr, 0) != 0 ||
      ::BCryptGetProperty(s->algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&s->length),
                          sizeof s->length, &written, 0) != 0 ||
      ::BCryptCreateHash(s->algorithm, &s->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    fatal("cannot start a digest");
  }
}

CryptoDigest::~CryptoDigest() {
  auto* s = static_cast<CngDigest*>(state_);
  if (s->hash != nullptr) ::BCryptDestroyHash(s->hash);
  if (s->algorithm != nullptr) ::BCryptCloseAlgorithmProvider(s->algorithm, 0);
  delete s;
}

void CryptoDigest::update(const void* data, std::size_t size) {
  auto* s = static_cast<CngDigest*>(state_);
  const auto* bytes = static_cast<const UCHAR*>(data);
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    ::BCryptHashData(s->hash, const_cast<PUCHAR>(bytes), chunk, 0);
    bytes += chunk;
    size -= chunk;
  }
}

std::vector<std::uint8_t> CryptoDigest::finish() {
  auto* s = static_cast<CngDigest*>(state_);
  std::vector<std::uint8_t> digest(s->length);
  ::BCryptFinishHash(s->hash, digest.data(), s->length, 0);
  return digest;
}

std::error_code read_stdin(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  HANDLE h = std_handle(STD_INPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE) return {};
  if (is_console(h)) {
    // A console gives UTF-16; hand it on as UTF-8, keeping what does not fit.
    static std::string pending;
    if (pending.empty()) {
      wchar_t units[4096];
      DWORD read = 0;
      if (!::ReadConsoleW(h, units, 4096, &read, nullptr)) return last_error();
      if (read == 0) return {};
      pending = wtf8_to_text(native(units, read));
    }
    got = std::min(size, pending.size());
    std::memcpy(buffer, pending.data(), got);
    pending.erase(0, got);
    return {};
  }
  DWORD read = 0;
  if (!::ReadFile(h, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30)), &read, nullptr)) {
    // A pipe whose writer has gone has simply ended.
    DWORD code = ::GetLastError();
    return code == ERROR_BROKEN_PIPE ? std::error_code() : windows_error(code);
  }
  got = read;
  return {};
}

}  // namespace hsc::platform
