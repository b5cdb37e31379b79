// What the duplicates tab shows: the groups, the most space to reclaim
// first, and the folders ranked by the space their duplicates could give
// back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "frontend/dupes/dupe_engine.h"
#include "frontend/dupes/keep_plan.h"
#include "frontend/dupes/reclaim.h"
#include "frontend/model/json_writer.h"

namespace hsc::app {

// One folder of the reclaim tree. A folder's `reclaim` is the space on disk
// that removing the copies inside it would give back while one copy of each
// group is kept: every copy's inside it, or when the whole group is inside,
// the group's space to reclaim.
struct ReclaimFolder {
  std::string name;                 // one path component; the root holds the folder
  std::uint64_t reclaim = 0;
  std::uint64_t copies = 0;         // duplicate files inside
  std::vector<std::uint32_t> children;  // indices, the most to reclaim first
};

struct ReportGroup {
  std::uint64_t size = 0;          // bytes of one file
  std::vector<std::string> paths;  // sorted; one name of each copy
  std::vector<std::uint64_t> disks;  // space on disk of each copy, as `paths`
  std::uint64_t reclaim = 0;         // space on disk to reclaim (space_to_reclaim)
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

// Sets each copy's space on disk in a search's plan, asked of `disk_size`
// by one of its names.
void measure_copies(std::vector<PlanGroup>& plan, const DiskSize& disk_size);

// What became of the copies of a search since it ended: names taken away
// (trashed or deleted, or inside a folder that was) and names made links to
// the kept copy of their group.
struct CopyChanges {
  std::unordered_set<std::string> gone;  // whole paths, of files or folders
  struct Joined {
    std::vector<std::string> names;  // of the copy that became a link
    std::string kept;                // one name of the file they now name
  };
  std::vector<Joined> joined;
};

// The search's groups as they stand after `changes`: names gone are left
// out, joined names belong to the kept file, copies with no name left go
// and so do groups of one copy; the order and the kept copies are chosen
// again as for a new search. `separator` parts the names of a path.
std::vector<PlanGroup> plan_after(const std::vector<PlanGroup>& searched, const CopyChanges& changes, char separator);

// `prefix` is the text every path starts with: the folder and a separator.
// `plan` holds the groups in the order they are shown, with every name and
// the space on disk of each copy; each group lists its copies by their
// least name.
DupesReport make_dupes_report(const std::vector<PlanGroup>& plan, std::uint64_t skipped, std::uint64_t unreadable,
                              const std::string& folder, const std::string& prefix);

// "files":…,"reclaim":…,"skipped":…,"unreadable":…,"groups":[…],"folders":{…},
// as members of the object open, with at most `max_groups` groups and `max_children` folders under each.
// Each group gives its space on disk to reclaim ("reclaim"). With the
// search's `plan` (its groups in the report's order), each group also says
// which copy the default rule keeps ("keep", an index of its "files") and,
// per file, "copies":[{"modified":SECONDS,"disk":BYTES}].
void write_dupes_report(JsonWriter& json, const DupesReport& report, std::size_t max_groups,
                        std::size_t max_children, const std::vector<PlanGroup>* plan = nullptr);

}  // namespace hsc::app
