// One scan by the agent, read to its end into a HeldTree: what the commands
// that save or export a folder without a window run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "frontend/agent_client/child_set.h"
#include "frontend/window/held_tree.h"

namespace hsc::app {

// Scans `folder` with an agent of `children`; `progress` gets the counts as
// they come. Nothing, with `error` set, when the agent failed.
std::optional<HeldTree> scan_with_agent(ChildSet& children, const std::string& folder,
                                        const std::function<void(const ScanCounts&)>& progress, std::string& error);

}  // namespace hsc::app
