/*
 * Turns the agent's text lines into a held tree, one line per call. `take` picks the record kind
 * from the first byte, parses every field, and only then touches the counts or hands a folder or
 * entry to the builder. The first failure, here or in the builder, makes `error()` non-empty, and
 * from then on both `take` and `finish` refuse. `finish` gives a tree only after a D record.
 */
#include "frontend/model/entry_reader.h"

#include <cstdint>

#include "common/record_fields.h"
#include "frontend/agent_client/records.h"

namespace hsc::app {
namespace {

// Splits `line` at TABs into exactly N fields, the last one taking the rest.
template <std::size_t N>
bool split_fields(std::string_view line, std::string_view (&fields)[N]) {
  // N fields need at least N - 1 TABs; further TABs stay in the last field, so a name there is
  // kept whole.
  for (std::size_t i = 0; i + 1 < N; ++i) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[N - 1] = line;
  return true;
}

bool parse_signed(std::string_view text, std::int64_t& value) {
  bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  std::uint64_t magnitude = 0;
  // The bound keeps both the cast and the negation in range; it also refuses the lowest int64,
  // whose magnitude is INT64_MAX + 1.
  if (!parse_unsigned(text, magnitude) || magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace

bool EntryReader::fail(std::string message) {
  // The first message stays, and the constant false lets callers return this call directly.
  if (error_.empty()) error_ = std::move(message);
  return false;
}

bool EntryReader::take(std::string_view line) {
  if (!error().empty()) return false;
  if (done_) return fail("the agent wrote on after the end of its scan");
  // A kind stands alone, as in "D", or has a TAB second; "P\t5" leaves "5" in `rest`.
  if (line.size() < 1 || (line.size() > 1 && line[1] != '\t')) return fail("the agent gave a record of an unknown kind");
  std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view();
  switch (line[0]) {
    case 'P': {
      std::string_view f[3];
      ScanCounts c;
      if (!split_fields(rest, f) || !parse_unsigned(f[0], c.files) || !parse_unsigned(f[1], c.bytes) ||
          !parse_unsigned(f[2], c.volume_used)) {
        return fail("the agent gave a progress record that cannot be read");
      }
      // A P record does not carry the way, so the one from an earlier W record is moved across
      // before the counts are replaced.
      c.way = std::move(counts_.way);
      counts_ = std::move(c);
      return true;
    }
    case 'W':
      if (rest.find('\t') != std::string_view::npos) return fail("the agent gave a record of the scan's way that cannot be read");
      counts_.way = unescape_field(rest);
      return true;
    case 'L': {
      std::string_view f[2];
      std::uint64_t folder = 0, flags = 0;
      if (!split_fields(rest, f) || !parse_unsigned(f[0], folder) || !parse_unsigned(f[1], flags) ||
          (flags != 1 && flags != 3)) {
        return fail("the agent gave a folder record that cannot be read");
      }
      return builder_.listed(folder, flags == 3);
    }
    case 'E': {
      std::string_view f[9];
      ModelEntry e;
      // The length test must come before `f[0][0]` is read, since the field may be empty.
      if (!split_fields(rest, f) || f[0].size() != 1 || std::string_view("dflmx").find(f[0][0]) == std::string_view::npos ||
          !parse_unsigned(f[1], e.size) || !parse_unsigned(f[2], e.apparent) || !parse_unsigned(f[3], e.device) ||
          !parse_unsigned(f[4], e.file_id) || !parse_unsigned(f[5], e.links) || !parse_signed(f[6], e.modified) ||
          !parse_signed(f[7], e.changed)) {
        return fail("the agent gave an entry record that cannot be read");
      }
      e.kind = f[0][0] == 'd'   ? NodeKind::Dir
               : f[0][0] == 'l' ? NodeKind::Link
               : f[0][0] == 'm' ? NodeKind::Mount
               : f[0][0] == 'x' ? NodeKind::Excluded
                                : NodeKind::File;
      // Most names hold nothing escaped, and are taken as they stand.
      if (f[8].find('\\') == std::string_view::npos) {
        e.name = f[8];
      } else {
        // Held in a member so that the text outlives this block and is still there when the
        // builder gets the entry.
        name_ = unescape_field(f[8]);
        e.name = name_;
      }
      if (!started_ && e.kind != NodeKind::Dir) return fail("the scan's first entry is not its folder");
      if (!started_) {
        started_ = true;
        return builder_.root(e);
      }
      return builder_.add(e);
    }
    case 'D':
      // Even "D" followed by a bare TAB is refused.
      if (line.size() != 1) return fail("the agent gave a record of an unknown kind");
      done_ = true;
      return true;
    default:
      return fail("the agent gave a record of an unknown kind");
  }
}

std::optional<HeldTree> EntryReader::finish() {
  if (!error().empty()) return std::nullopt;
  if (!done_) {
    fail("the agent's scan ended before its end record");
    return std::nullopt;
  }
  // The used space is that of the last P record, or 0 when none came.
  return builder_.finish(counts_.volume_used);
}

}  // namespace hsc::app
