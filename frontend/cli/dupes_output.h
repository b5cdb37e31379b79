// What `dupes` prints: the groups for people or as JSON, and the summary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/dupes/dupe_engine.h"
#include "frontend/dupes/reclaim.h"

namespace hsc::app {

struct ShownGroup {
  std::uint64_t size = 0;             // bytes of one file
  std::vector<std::uint32_t> files;   // candidates, by path
  // Space on disk to reclaim (see space_to_reclaim): counted in bytes by
  // shown_groups, on disk once measure_on_disk has asked.
  std::uint64_t reclaim = 0;
};

// Output handed over in pieces, so that a long list is never held whole.
using Writer = std::function<void(std::string_view)>;

// The groups in the order they are shown: the most space to reclaim first
// (size times the copies beyond the first), then the larger files, then by
// their first path.
std::vector<ShownGroup> shown_groups(const DupeResult& result);

// Sets each group's `reclaim` from its copies' space on disk.
void measure_on_disk(std::vector<ShownGroup>& groups, const CandidateList& candidates, const DiskSize& disk_size);

// Each group headed by its files and the size of one ("3 files of 1.5 KB
// each:"), then one path per line; groups apart by a blank line. A path with
// a control character or a backslash is escaped ("\n", "\t", "\r", "\\",
// "\x1b", "\u0085"), so that every line is one whole path.
void render_text(const std::vector<ShownGroup>& groups, const CandidateList& candidates, const Writer& write);
void append_shown_path(std::string& out, std::string_view path);

// {"groups": [{"size": N, "reclaim": N, "files": [...]}, ...], "reclaim": N, "skipped": N}
// with the space on disk to reclaim per group and in all.
void render_json(const std::vector<ShownGroup>& groups, const CandidateList& candidates, std::uint64_t skipped,
                 const Writer& write);

// The lines of the summary on standard error: the groups, their files and
// the space on disk to reclaim.
std::string render_summary(const std::vector<ShownGroup>& groups, const DupeResult& result);

// Bytes in 1000-based units: whole bytes below 1000 ("999 B"), one decimal
// below 100 of a unit ("1.5 KB"), none from 100 up ("123 MB").
std::string format_size(std::uint64_t bytes);
// Digits in groups of three: "1,234,567".
std::string format_count(std::uint64_t count);

}  // namespace hsc::app
