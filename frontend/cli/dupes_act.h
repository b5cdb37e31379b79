// `dupes` with an action: the plan printed (--dry-run) or carried out, one
// line per path, and last the space given back.
#pragma once

#include <string>

#include "frontend/act/scan_binding.h"
#include "frontend/cli/dupes_command.h"
#include "frontend/dupes/dupe_engine.h"

namespace hsc::app {

// Turns every first-in folder of `args` into the prefix the walk's paths
// inside it start with; gives an error text when one is not a folder
// inside the searched folder.
std::string resolve_keep_folders(DupesArgs& args);

// Prints or carries out the plan on the folder `root` (opened before the
// search, so the search and the action are on the one folder); gives the
// exit status: 0 when every planned action was done, 1 when some were
// refused (each said why on standard error).
int act_on_dupes(const DupesArgs& args, const DupeResult& result, const ScanBinding& root);

}  // namespace hsc::app
