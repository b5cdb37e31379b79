/*
 * Strict parsers for single fields and whole records: a text that departs from the expected form
 * in any way gives false. The output may already be partly written by then, so it counts only
 * after true.
 */
#include "frontend/agent_client/records.h"

#include <charconv>
#include <cstdint>

namespace hsc::app {

bool parse_unsigned(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12x" converts to 12 but stops at the x, and 18446744073709551616 is
  // out of range.
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_file_record(std::string_view line, FileRecord& record) {
  if (line.size() < 2 || line[0] != 'F' || line[1] != '\t') return false;
  line.remove_prefix(2);
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  // What follows the fifth TAB is the path, a view into the caller's line that dies with that
  // buffer. The fifth field, links, must be present but is not parsed.
  record.path = line;
  std::string_view modified = fields[1];
  bool negative = modified.starts_with('-');
  if (negative) modified.remove_prefix(1);
  std::uint64_t seconds = 0;
  // The sign is already off, so "--5" fails here, and the limit keeps the negation below from
  // overflowing.
  if (!parse_unsigned(modified, seconds) || seconds > static_cast<std::uint64_t>(INT64_MAX)) return false;
  record.modified = negative ? -static_cast<std::int64_t>(seconds) : static_cast<std::int64_t>(seconds);
  return parse_unsigned(fields[0], record.size) && parse_unsigned(fields[2], record.device) &&
         parse_unsigned(fields[3], record.file_id);
}

bool parse_digest(std::string_view hex, Digest& digest) {
  if (hex.size() != 32) return false;
  digest = {};
  for (std::size_t i = 0; i < 32; ++i) {
    char c = hex[i];
    unsigned nibble;
    if (c >= '0' && c <= '9') {
      nibble = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      nibble = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    // Digits 0 to 15 fill the high half, the rest the low one; "1f" gives 1, then 1 * 16 + 15 =
    // 31.
    std::uint64_t& half = i < 16 ? digest.high : digest.low;
    half = half << 4 | nibble;
  }
  return true;
}

}  // namespace hsc::app
