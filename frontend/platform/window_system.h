// What the window needs from the operating system. posix/ and windows/
// implement it; the build picks one.
#pragma once

#include <cstddef>
#include <string>

namespace hsc::app {

// Fills `out` from the system's random source (getrandom, BCryptGenRandom);
// false when it fails.
bool random_bytes(void* out, std::size_t size);

// Opens `url` in the user's default browser (xdg-open, or the shell's open
// verb); false when that could not be started.
bool open_in_browser(const std::string& url);

// True when `path` (UTF-8, WTF-8 on Windows) names a folder.
bool is_folder(const std::string& path);

}  // namespace hsc::app
