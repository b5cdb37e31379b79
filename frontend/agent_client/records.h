// Reading the agent's records: lines of a type letter and TAB-separated
// fields, text fields escaped so that they hold no TAB or LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/record_fields.h"

namespace hsc::app {

// Takes whole lines out of a stream that arrives in pieces.
class LineSplitter {
 public:
  // Calls `line(std::string_view)` for every complete line at the front of
  // `stream` (without its LF) and erases them, leaving a partial last line.
  template <typename OnLine>
  void take(std::string& stream, OnLine&& line) {
    std::size_t start = 0;
    for (;;) {
      std::size_t end = stream.find('\n', start);
      if (end == std::string::npos) break;
      line(std::string_view(stream).substr(start, end - start));
      start = end + 1;
    }
    stream.erase(0, start);
  }
};

// One F record of a duplicate walk; `path` is still escaped.
struct FileRecord {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  std::string_view path;
};

// Parses "F\tsize\tmodified\tdevice\tfile id\tlinks\tpath"; false when the
// line is not such a record.
bool parse_file_record(std::string_view line, FileRecord& record);

// Parses an unsigned decimal number that fills the whole text.
bool parse_unsigned(std::string_view text, std::uint64_t& value);

// A 128-bit digest from an H record's 32 hexadecimal digits.
struct Digest {
  std::uint64_t high = 0, low = 0;
  friend bool operator==(const Digest&, const Digest&) = default;
  friend auto operator<=>(const Digest&, const Digest&) = default;
};
bool parse_digest(std::string_view hex, Digest& digest);

}  // namespace hsc::app
