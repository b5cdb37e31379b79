// The user's data folder on Linux, shared by the saved scans and the
// window's private files.
#pragma once

#include <optional>
#include <string>

namespace hsc::app {

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute; no
// trailing separator. Nothing when neither gives an absolute path.
std::optional<std::string> data_home();

}  // namespace hsc::app
