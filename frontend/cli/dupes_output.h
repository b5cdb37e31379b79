// What `dupes` prints: the groups for people or as JSON, and the summary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/dupes/dupe_engine.h"
#include "frontend/dupes/shown_groups.h"

namespace hsc::app {

// Output handed over in pieces, so that a long list is never held whole.
using Writer = std::function<void(std::string_view)>;

// Each group headed by its files and the size of one ("3 files of 1.5 KB
// each:"), then one path per line; groups apart by a blank line. A path with
// a control character or a backslash is escaped ("\n", "\t", "\r", "\\",
// "\x1b", "\u0085"), so that every line is one whole path.
void render_text(const std::vector<ShownGroup>& groups, const CandidateList& candidates, const Writer& write);
void append_shown_path(std::string& out, std::string_view path);

// {"groups": [{"size": N, "reclaim": N, "files": [...]}, ...], "reclaim": N, "skipped": N}
// with the space on disk to reclaim per group and in all: a layout of its
// own, one group a line, with strings escaped as every JSON string of the
// program is (append_json_text).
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
// The count and the word that goes with it: "1 file", "1,234 files".
std::string plural(std::uint64_t n, std::string_view one, std::string_view many);

}  // namespace hsc::app
