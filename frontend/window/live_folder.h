// One folder's files read from disk when the page asks for them, for the
// folders whose smaller files the scan keeps only as a group. Sizes are the
// space on disk as the scan counts it; folders, links and other entries that
// are not files are left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hsc::app {

struct LiveFile {
  std::string name;  // as text: U+FFFD for what is not
  std::uint64_t size = 0;
};

struct LiveFolder {
  std::vector<LiveFile> files;
  std::uint64_t unreadable = 0;  // entries whose facts could not be read
  std::string error;             // set when the folder could not be listed at all
};

// `folder` is the folder's full path as text. posix/ and windows/ files
// implement it; the build picks one.
LiveFolder read_live_folder(const std::string& folder);

// The path separator of the platform's folders.
char live_path_separator();

}  // namespace hsc::app
