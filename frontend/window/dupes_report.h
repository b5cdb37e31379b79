// What the duplicates tab shows: the groups, the most space to reclaim
// first, and the folders ranked by the space their duplicates could give
// back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/cli/dupes_output.h"
#include "frontend/dupes/dupe_engine.h"
#include "frontend/dupes/keep_plan.h"

namespace hsc::app {

// One folder of the reclaim tree. A folder's `reclaim` is the space that
// deleting the copies inside it would give back while one copy of each group
// is kept: for a group of k copies of s bytes with m of them inside the
// folder, s × min(m, k − 1).
struct ReclaimFolder {
  std::string name;                 // one path component; the root holds the folder
  std::uint64_t reclaim = 0;
  std::uint64_t copies = 0;         // duplicate files inside
  std::vector<std::uint32_t> children;  // indices, the most to reclaim first
};

struct ReportGroup {
  std::uint64_t size = 0;          // bytes of one file
  std::uint64_t disk = 0;          // space on disk of one copy, as a scan counts it
  std::vector<std::string> paths;  // sorted; one name of each copy
  // Per copy, its other names (hard links): removing one name of a file
  // gives no space back, so they are shown together.
  std::vector<std::vector<std::string>> also;
};

struct DupesReport {
  std::vector<ReportGroup> groups;  // the most to reclaim first
  std::uint64_t files = 0;         // in all groups
  std::uint64_t reclaim = 0;       // in all groups
  std::uint64_t skipped = 0;
  std::uint64_t unreadable = 0;
  std::vector<ReclaimFolder> folders;  // [0] is the folder searched
  char separator = '/';                // between the names of a path
};

// Space on disk of a file, by path; nothing when it cannot be told.
using DiskSize = std::function<std::optional<std::uint64_t>(const std::string& path)>;

// `prefix` is the text every path starts with: the folder and a separator.
// `plan` holds the groups in the order they are shown, with every name of
// each copy. Space to reclaim is space on disk, taken from `disk_size` for
// one copy of each group (its size in bytes when there is no answer).
DupesReport make_dupes_report(const DupeResult& result, const std::vector<PlanGroup>& plan, const std::string& folder,
                              const std::string& prefix, const DiskSize& disk_size = {});

// The size on disk of the file at a path of the report, when it is known.
using DiskSizeOf = std::function<std::optional<std::uint64_t>(const std::string& path)>;

// {"files":…,"reclaim":…,"skipped":…,"unreadable":…,"groups":[…],"folders":{…}}
// with at most `max_groups` groups and `max_children` folders under each.
// With the search's `plan` (its groups in the report's order), each group
// also says which copy the default rule keeps ("keep", an index of its
// "files") and, per file, "copies":[{"modified":SECONDS,"disk":BYTES|null}],
// the size on disk from `disk_of` when given.
std::string dupes_report_json(const DupesReport& report, std::size_t max_groups, std::size_t max_children,
                              const std::vector<PlanGroup>* plan = nullptr, const DiskSizeOf& disk_of = nullptr);

}  // namespace hsc::app
