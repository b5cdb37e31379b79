// Which copy of each group of equal files stays, and which are acted on.
// A copy is one file: the names of one file (hard links) count as one copy,
// all kept or all acted on together, so a copy is never "the other copy" of
// itself and acting on it really gives its space back. Exactly one copy of
// every group is kept, whatever the rules say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/dupes/dupe_engine.h"

namespace hsc::app {

enum class KeepKind { Newest, Oldest, ShortestPath, FirstIn };

struct KeepRule {
  KeepKind kind = KeepKind::Oldest;
  // FirstIn: the text that paths inside the folder start with, ending with
  // a separator, in the form the walk gives paths.
  std::string folder;
  friend bool operator==(const KeepRule&, const KeepRule&) = default;
};

// "newest", "oldest", "shortest-path" or "first-in=<folder>" (the folder as
// typed, left in `folder` for the caller to turn into a path prefix).
std::optional<KeepRule> parse_keep_rule(std::string_view text, std::string& error);

// One file of a group.
struct PlanCopy {
  std::vector<std::string> paths;  // its names, in byte order
  std::int64_t modified = 0;       // seconds since 1970, as the walk saw it
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;       // 0: unknown
  std::uint64_t disk = 0;          // space on disk, where it was asked
};

struct PlanGroup {
  std::uint64_t size = 0;  // bytes of one file
  std::vector<PlanCopy> copies;
  std::size_t keep = 0;    // index in `copies`
};

// The kept copy: the rules are tried in order, each one narrowing the
// copies still in the running; then the oldest, then the least path in byte
// order, so the choice never depends on the order of the input.
// - newest / oldest: the latest / earliest modified time;
// - shortest-path: the fewest bytes in the copy's shortest name;
// - first-in: copies with a name inside the folder, when any has one.
std::size_t choose_kept(const std::vector<PlanCopy>& copies, const std::vector<KeepRule>& rules);

// The groups of a search, each file with all its names the walk listed
// (names whose text is doubtful left out), the kept copy chosen; groups in
// the order they are shown (see shown_groups).
std::vector<PlanGroup> plan_groups(const DupeResult& result, const std::vector<KeepRule>& rules);

}  // namespace hsc::app
