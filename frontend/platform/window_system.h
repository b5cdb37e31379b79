// What the window needs from the operating system. posix/ and windows/
// implement it; the build picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/paths.h"

namespace hsc::app {

// Fills `out` from the system's random source (getrandom, BCryptGenRandom);
// false when it fails.
bool random_bytes(void* out, std::size_t size);

// `count` random bytes as 2 × `count` lowercase hexadecimal digits, for
// secrets and fresh file names; nothing when the random source fails.
inline std::optional<std::string> random_hex(std::size_t count) {
  std::string bytes(count, '\0');
  if (!random_bytes(bytes.data(), count)) return std::nullopt;
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 15]);
  }
  return out;
}

// A folder of the user's own for the file that opens the window: on POSIX
// $XDG_DATA_HOME/hoardscanner (~/.local/share/hoardscanner), made for the
// user alone when missing, and refused when it is a link or not the user's;
// a browser from a sandboxed package can read there, unlike /tmp. On Windows
// the user's temporary folder. The folder ends with its separator; nothing
// when there is none.
std::optional<std::string> private_folder();

// Creates the file `path` for the user alone (readable and writable by no
// one else), refusing a name that exists, and writes `bytes` to it.
bool create_private_file(const std::string& path, std::string_view bytes);

// Removes a file; nothing is said when that fails.
void remove_file(const std::string& path);

// Opens the file `path` in the user's default browser (xdg-open, or the
// shell's open verb). Only the path goes on the opener's command line,
// where every local user can read it; false when the opener could not be
// started.
bool open_in_browser(const std::string& path);

// Shows an item in the user's file manager: on Windows Explorer with the
// item selected (`item`), elsewhere xdg-open on the folder that holds it
// (`folder`). Both paths come from the held tree, never from the page. False
// when no file manager could be started.
bool show_in_file_manager(const std::string& item, const std::string& folder);

// Keeps a socket of ours out of every child process: close-on-exec on
// POSIX, not inheritable on Windows.
void keep_from_children(std::intptr_t socket);

// The space a regular file takes on disk, as a scan counts it (its
// allocation on POSIX; the Windows size rule there), the path not followed
// if it is a link; nothing when it cannot be told.
std::optional<std::uint64_t> size_on_disk(const std::string& path);

using common::is_folder;

}  // namespace hsc::app
