// `hoardscanner-app dupes <folder> [--min-size N] [--keep RULE]...
// [--trash | --link | --clone | --delete] [--dry-run] [--json]
// [--exclude PATTERN]... [--exclude-from FILE] [--one-file-system]`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/act/dupe_actions.h"
#include "frontend/dupes/keep_plan.h"
#include "frontend/saved/scan_exclusions.h"

namespace hsc::app {

struct DupesArgs {
  std::string folder;
  std::uint64_t min_size = 1;
  bool json = false;
  std::vector<KeepRule> keep;         // in order; first-in folders as typed
  std::optional<DupeAction> action;   // none: only list
  bool dry_run = false;
  ScanExclusions exclusions;          // files left out before grouping
};

// Reads the arguments after "dupes"; on a usage error gives nothing and sets
// `error` to the message.
std::optional<DupesArgs> parse_dupes_args(const std::vector<std::string>& args, std::string& error);

// Runs the command; gives the exit status.
int dupes_command(const DupesArgs& args);

}  // namespace hsc::app
