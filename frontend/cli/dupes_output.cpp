/*
 * Turns finished groups of equal files into a text listing, a JSON document or a short summary.
 * The two renderers build each path from the candidate list into a reused string, escape it and
 * append it to a shared buffer, which goes to the caller's writer whenever it has grown large
 * enough and once more when the renderer returns. The summary comes back as a string instead.
 * Sizes, counts and path escaping are separate functions that other commands' output uses too.
 */
#include "frontend/cli/dupes_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "frontend/model/json_writer.h"

namespace hsc::app {
namespace {

constexpr char HEX[] = "0123456789abcdef";

std::uint64_t total_reclaim(const std::vector<ShownGroup>& groups) {
  std::uint64_t bytes = 0;
  for (const ShownGroup& g : groups) bytes += g.reclaim;
  return bytes;
}

// Collects output and hands it over in pieces of about this size.
constexpr std::size_t PIECE = 1 << 16;
// Keeps only a reference to the writer, which must outlive it. The destructor hands over what is
// left, so a renderer needs no flush of its own at the end.
class Pieces {
 public:
  explicit Pieces(const Writer& write) : write_(write) {}
  ~Pieces() { flush(); }
  std::string& text() { return text_; }
  void maybe_flush() {
    if (text_.size() >= PIECE) flush();
  }
  void flush() {
    if (!text_.empty()) write_(text_);
    // Cleared in place: the renderers hold a reference to this string across flushes.
    text_.clear();
  }

 private:
  const Writer& write_;
  std::string text_;
};

}  // namespace

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return format_count(n) + " " + std::string(n == 1 ? one : many);
}

void append_shown_path(std::string& out, std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    // Doubled so that a name holding a real backslash and an n can't be mistaken for an escaped
    // line feed.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    } else if (c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(path[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the second set of control characters.
      auto next = static_cast<unsigned char>(path[++i]);
      out += "\\u00";
      out.push_back(HEX[next >> 4]);
      out.push_back(HEX[next & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

void render_text(const std::vector<ShownGroup>& groups, const CandidateList& candidates, const Writer& write) {
  Pieces pieces(write);
  std::string& out = pieces.text();
  std::string path;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) out.push_back('\n');
    out += plural(groups[g].files.size(), "file", "files") + " of " + format_size(groups[g].size) + " each:\n";
    for (std::uint32_t c : groups[g].files) {
      path.clear();
      candidates.append_path(path, c);
      append_shown_path(out, path);
      out.push_back('\n');
      // Checked after each path, so one huge group is also handed over in pieces.
      pieces.maybe_flush();
    }
  }
}

void render_json(const std::vector<ShownGroup>& groups, const CandidateList& candidates, std::uint64_t skipped,
                 const Writer& write) {
  Pieces pieces(write);
  std::string& out = pieces.text();
  out += "{\n  \"groups\": [";
  std::string path;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    out += g == 0 ? "\n    " : ",\n    ";
    out += "{\"size\": " + std::to_string(groups[g].size) + ", \"reclaim\": " + std::to_string(groups[g].reclaim) +
           ", \"files\": [";
    for (std::size_t i = 0; i < groups[g].files.size(); ++i) {
      if (i > 0) out += ", ";
      path.clear();
      candidates.append_path(path, groups[g].files[i]);
      append_json_text(out, path);
    }
    out += "]}";
    pieces.maybe_flush();
  }
  // With no groups the bracket closes on the same line, giving "groups": [].
  out += groups.empty() ? "],\n" : "\n  ],\n";
  out += "  \"reclaim\": " + std::to_string(total_reclaim(groups)) + ",\n";
  out += "  \"skipped\": " + std::to_string(skipped) + "\n}\n";
}

std::string render_summary(const std::vector<ShownGroup>& groups, const DupeResult& result) {
  std::uint64_t files = 0;
  for (const ShownGroup& g : groups) files += g.files.size();
  std::string out = plural(groups.size(), "group", "groups") + " of equal files, " +
                    plural(files, "file", "files") + ", " + format_size(total_reclaim(groups)) +
                    " on disk to reclaim\n";
  if (result.skipped > 0) {
    out += "left out: " + plural(result.skipped, "file whose name is", "files whose names are") +
           " not valid Unicode, so the listed path may not name the file\n";
  }
  if (result.unreadable > 0) {
    out += "left out: " + plural(result.unreadable, "file that", "files that") +
           " could not be read, or changed while being compared\n";
  }
  return out;
}

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static const char* const UNITS[] = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Tests the rounded value, so 999,500 bytes become "1.0 MB" and not "1000 KB". PB is the last
  // unit, and larger values simply grow in digits there.
  while (unit + 1 < std::size(UNITS) && std::round(value) >= 1000) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  // Rounds to one decimal before comparing: 99,960 bytes are 99.96 KB, which would print as "100.0
  // KB", so they take no decimal and give "100 KB".
  bool decimal = std::round(value * 10) / 10 < 100;
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimal ? 1 : 0).ptr;
  return std::string(text, end) + " " + UNITS[unit];
}

std::string format_count(std::uint64_t count) {
  std::string digits = std::to_string(count), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 1234567, before the 2
    // (six left) and the 5 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace hsc::app
