// `hoardscanner-app [folder] [--no-browser] [--exclude PATTERN]...
// [--exclude-from FILE] [--one-file-system]`: the window, a page served to
// the user's own browser from this machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/saved/scan_exclusions.h"

namespace hsc::app {

struct WindowArgs {
  std::string folder;  // scanned at once when given
  bool no_browser = false;
  std::string open_file;  // an exported scan shown read-only instead
  // What the window's scans leave out: handed to scan_with_agent.
  ScanExclusions exclusions;
};

// Reads the arguments; on a usage error gives nothing and sets `error`.
std::optional<WindowArgs> parse_window_args(const std::vector<std::string>& args, std::string& error);

// Serves the window until the page is closed or Ctrl-C; gives the exit
// status.
int window_command(const WindowArgs& args);

}  // namespace hsc::app
