// Paths both programs ask the system about.
#pragma once

#include <optional>
#include <string>

namespace hsc::common {

// True when the path (native bytes; WTF-8 on Windows) names an existing
// folder, links followed; any failure, a NUL in the path included, is false.
bool is_folder(const std::string& path);

// The full path of the running executable.
std::optional<std::string> executable_path();

}  // namespace hsc::common
