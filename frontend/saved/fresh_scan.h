// One scan by the agent, every entry read into the model: what the window
// and the commands that save or export a folder run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frontend/agent_client/child_set.h"
#include "frontend/model/entry_reader.h"
#include "frontend/model/held_tree.h"
#include "frontend/saved/scan_exclusions.h"

namespace hsc::app {

// Scans `folder` with an agent of `children`; `progress` gets the counts and
// the entries read so far as they come. Nothing, with `error` set, when the
// agent failed or its stream was cut short.
std::optional<HeldTree> scan_with_agent(ChildSet& children, const std::string& folder,
                                        const std::function<void(const ScanCounts&, std::uint64_t)>& progress,
                                        std::string& error);
// The same, leaving out what `exclusions` name: each such entry is a node
// of kind Excluded, never entered.
std::optional<HeldTree> scan_with_agent(ChildSet& children, const std::string& folder,
                                        const ScanExclusions& exclusions,
                                        const std::function<void(const ScanCounts&, std::uint64_t)>& progress,
                                        std::string& error);

}  // namespace hsc::app
