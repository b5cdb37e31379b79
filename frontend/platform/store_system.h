// What the store of saved scans needs from the operating system: the user's
// data folder, a listing, whole reads, and writes that land whole or not at
// all. posix/ and windows/ implement it; the build picks one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hsc::app {

// The folder saved scans live in, made when missing, ending with its
// separator: $XDG_DATA_HOME/hoardscanner/scans/ (~/.local/share/... when
// unset), both folders made for the user alone (mode 0700); on Windows
// %LOCALAPPDATA%\hoardscanner\scans\, which is the user's alone already.
// On Linux either folder found as a link or as another user's is refused,
// and one of the user's that others could write to is made private, which
// is said on standard error. Nothing, with `error` set (naming the fix when
// there is one), when there is none.
std::optional<std::string> scans_folder(std::string& error);

// The names of the regular files in a folder; empty when it cannot be read.
std::vector<std::string> list_file_names(const std::string& folder);

// Reads at most `limit` bytes of a file from its beginning.
std::error_code read_file(const std::string& path, std::string& bytes, std::size_t limit);

// Writes `bytes` as the file `name` in `folder` whole or not at all: into a
// temporary file beside it (whose name begins with "." and holds
// ".partial-"), flushed to the disk, then renamed over `name`. A run ended
// at any point leaves either the old file or the new one, never part of
// one. With `private_file` only the user may read it. A name that stands
// for something else than a regular file (a device such as /dev/null, a
// pipe, a link) is written through as the shell's ">" would, never
// replaced: a rename would put a file in its place.
std::error_code write_file_whole(const std::string& folder, const std::string& name, std::string_view bytes,
                                 bool private_file);

std::error_code delete_file(const std::string& path);

// The folder part of a path, with its separator ("" for a bare name), and
// the name.
std::pair<std::string, std::string> split_path(const std::string& path);

// Seconds since 1970 as the local time: "2024-05-01 14:03:09".
std::string local_time_text(std::int64_t seconds);

// Now, in milliseconds since 1970.
std::int64_t now_ms();

}  // namespace hsc::app
