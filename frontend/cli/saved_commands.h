// The commands on saved scans: `save <folder> [--keep N]`, `history
// [<folder>]`, `export <folder> [-o FILE]` and `diff <old> <new> [-d N]
// [-n N] [--now] [--json]`; save and export also take what to leave out
// (--exclude, --exclude-from, --one-file-system). Each gives the exit status: 0 done, 1 failed,
// 2 a usage error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/cli/diff_output.h"
#include "frontend/saved/scan_exclusions.h"

namespace hsc::app {

struct SavedArgs {
  std::string command;               // "save", "history", "export", "diff"
  std::vector<std::string> operands; // folders, files or selectors
  unsigned keep = 50;
  std::string output;                // export's -o; empty: standard output
  DiffCut cut;
  bool now = false;
  bool json = false;
  ScanExclusions exclusions;         // save's and export's
};

// Reads the arguments after the command's name; on a usage error gives
// nothing and sets `error`.
std::optional<SavedArgs> parse_saved_args(const std::string& command, const std::vector<std::string>& args,
                                          std::string& error);

int saved_command(const SavedArgs& args);

}  // namespace hsc::app
