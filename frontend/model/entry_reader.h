// Reads the agent's stream of every entry of a scan ("--agent entries"):
// P records of progress, the scanned folder's E record, then for each listed
// folder an L record and E records for its entries, and D at the end.
//
//   P  files, bytes, the volume's used space (as a scan's progress)
//   W  which way the scan of a volume's root went, in words
//   L  folder number (0 for the scanned folder; folders are numbered 1, 2,
//      ... in the order their E records came), flags (1 listed, 3 not in full)
//   E  kind (d, f, l a link, m another volume's root, x left out by an exclusion), size on disk,
//      length, device, file id, links,
//      modified (seconds since 1970), status change (nanoseconds), name
//   D  the walk is complete
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/model/model_builder.h"

namespace hsc::app {

// Progress of a running scan, from its P records.
struct ScanCounts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t volume_used = 0;  // 0 unless the folder is a volume's root
  std::string way;  // "read the file table" or "walked the folders: ..."; empty unless a volume's root
};

class EntryReader {
 public:
  // Takes one line (without its LF). False, with `error()` set, when the line
  // is not a record this stream may hold at this point.
  bool take(std::string_view line);
  // Ends the stream: the model, or nothing when the stream was cut short.
  std::optional<HeldTree> finish();

  const ScanCounts& counts() const { return counts_; }
  std::uint64_t entries_read() const { return builder_.entries(); }
  const std::string& error() const { return error_.empty() ? builder_.error() : error_; }

 private:
  bool fail(std::string message);
  ModelBuilder builder_;
  ScanCounts counts_;
  bool started_ = false;
  bool done_ = false;
  std::string name_;
  std::string error_;
};

}  // namespace hsc::app
