// What a scan of the front end leaves out: the patterns of --exclude and
// --exclude-from, and --one-file-system, as every command that scans takes
// them, and as the agent is given them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hsc::app {

struct ScanExclusions {
  std::vector<std::string> patterns;  // as typed; matched as common/exclusions.h says
  // A scan never enters another file system either way (their roots are
  // shown, as mounts); this asks for it in so many words.
  bool one_file_system = false;
  // When the folder scanned lies inside the one the patterns were given for
  // (one folder of a scan scanned again): its path below that one, names
  // joined by '/', so that a pattern with a '/' matches as it did in the
  // whole scan. Empty for the folder itself.
  std::string base;
  bool empty() const { return patterns.empty() && !one_file_system; }
};

// The agent's further arguments for "--agent entries <folder>":
// "--exclude <pattern>" for each pattern, "--base <path>" when there is a
// base and a pattern, then "--one-file-system".
void append_agent_arguments(const ScanExclusions& exclusions, std::vector<std::string>& args);

// Takes `args[i]` when it is one of the options: "--exclude <pattern>" (or
// "--exclude=<pattern>"), "--exclude-from <file>" (or "=<file>"),
// "--one-file-system" or "-x"; `i` then stands on the last argument taken.
// `taken` says whether it was one. False, with `error` set, on a usage
// error: a missing value, a file of patterns that cannot be read.
bool take_exclusion_option(const std::vector<std::string>& args, std::size_t& i, ScanExclusions& into, bool& taken,
                           std::string& error);

// The patterns of a file: one a line; blank lines and lines that begin
// with '#' are passed over, and a CR before the line's end is dropped.
std::vector<std::string> patterns_of(const std::string& text);

}  // namespace hsc::app
