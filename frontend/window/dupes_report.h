// What the duplicates tab shows: the groups, the most space to reclaim
// first, and the folders ranked by the space their duplicates could give
// back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/cli/dupes_output.h"
#include "frontend/dupes/dupe_engine.h"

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
  std::vector<std::string> paths;  // sorted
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

// `prefix` is the text every path starts with: the folder and a separator.
DupesReport make_dupes_report(const DupeResult& result, const std::string& folder, const std::string& prefix);

// {"files":…,"reclaim":…,"skipped":…,"unreadable":…,"groups":[…],"folders":{…}}
// with at most `max_groups` groups and `max_children` folders under each.
std::string dupes_report_json(const DupesReport& report, std::size_t max_groups, std::size_t max_children);

}  // namespace hsc::app
