/*
 * Checks what the dupes command prints and how it reads its arguments. A small candidate list and
 * two groups, which refer to candidates by number, go through the text and JSON renderers, whose
 * pieces are joined before they are compared. The summary takes the groups together with the
 * counts of files left out. Sizes are printed in powers of 1000, whereas the suffixes of
 * --min-size are powers of 1024.
 */
#include "frontend/cli/dupes_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/cli/dupes_command.h"

namespace hsc::app {
namespace {

TEST(DupesOutput, ShownPathIsOneLine) {
  // A real backslash is doubled, so a name holding a backslash and an n cannot be mistaken for one
  // holding a line feed. U+0085 is a control character of two bytes and is escaped as one;
  // printable multi-byte characters pass unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"/r/plain name", "/r/plain name"},
      {"/r/new\nline", "/r/new\\nline"},
      {"/r/tab\t", "/r/tab\\t"},
      {"/r/cr\r", "/r/cr\\r"},
      {"/r/back\\slash", "/r/back\\\\slash"},
      {"/r/\x1b[31mred", "/r/\\x1b[31mred"},
      {"/r/del\x7f", "/r/del\\x7f"},
      {"/r/next\xC2\x85line", "/r/next\\u0085line"},
      {"/r/caf\xC3\xA9 \xE2\x80\xA6", "/r/caf\xC3\xA9 \xE2\x80\xA6"},
  };
  for (const auto& [path, shown] : cases) {
    std::string out;
    append_shown_path(out, path);
    EXPECT_EQ(out, shown);
  }
}

// Candidates 0 to 4 of a walk of /r, and two groups of them.
CandidateList walk_of_r() {
  // Candidates are numbered in the order they are added, and the groups below use those numbers,
  // so reordering these paths changes what each group shows. Record paths are in escaped form: the
  // last one names a file with a line feed in it, which is why JSON shows it with a single
  // backslash.
  CandidateList list("/r/");
  for (const char* escaped : {"/r/a", "/r/b", "/r/c", "/r/\"q\"", "/r/new\\nline"}) {
    FileRecord record;
    record.path = escaped;
    list.add(record);
  }
  return list;
}
// Space on disk to reclaim as measured: 2 × 4096, and 4096 beside 0 (the
// smaller copy's data held in its inode, say).
const std::vector<ShownGroup> GROUPS = {{1000, {0, 1, 2}, 8192}, {5, {3, 4}, 0}};

std::string text(const std::vector<ShownGroup>& groups) {
  std::string out;
  render_text(groups, walk_of_r(), [&](std::string_view piece) { out += piece; });
  return out;
}

std::string json(const std::vector<ShownGroup>& groups, std::uint64_t skipped) {
  std::string out;
  render_json(groups, walk_of_r(), skipped, [&](std::string_view piece) { out += piece; });
  return out;
}

TEST(DupesOutput, TextAndJson) {
  // A blank line stands between groups but not after the last. The quotation marks in a name stay
  // bare here, while the JSON below escapes them.
  EXPECT_EQ(text(GROUPS),
            "3 files of 1.0 KB each:\n/r/a\n/r/b\n/r/c\n\n2 files of 5 B each:\n/r/\"q\"\n/r/new\\nline\n");
  EXPECT_EQ(text({}), "");
  // The closing reclaim is the sum over the groups, 8192 + 0, and skipped is the number handed in,
  // not one worked out from the list.
  EXPECT_EQ(json(GROUPS, 3),
            "{\n"
            "  \"groups\": [\n"
            "    {\"size\": 1000, \"reclaim\": 8192, \"files\": [\"/r/a\", \"/r/b\", \"/r/c\"]},\n"
            "    {\"size\": 5, \"reclaim\": 0, \"files\": [\"/r/\\\"q\\\"\", \"/r/new\\nline\"]}\n"
            "  ],\n"
            "  \"reclaim\": 8192,\n"
            "  \"skipped\": 3\n"
            "}\n");
  EXPECT_EQ(json({}, 0), "{\n  \"groups\": [],\n  \"reclaim\": 0,\n  \"skipped\": 0\n}\n");
}

// Its strings are escaped as every JSON string of the program: no control
// character stands raw in a path, DEL included.
TEST(DupesOutput, JsonPathsHoldNoRawControlCharacter) {
  CandidateList list("/r/");
  for (const char* path : {"/r/del\x7f", "/r/esc\x1b[0m", "/r/caf\xC3\xA9"}) {
    FileRecord record;
    record.path = path;
    list.add(record);
  }
  std::string out;
  render_json({{3, {0, 1, 2}, 8192}}, list, 0, [&](std::string_view piece) { out += piece; });
  // JSON itself would allow a raw DEL, so this asks for more than a parser needs.
  EXPECT_NE(out.find("[\"/r/del\\u007f\", \"/r/esc\\u001b[0m\", \"/r/caf\xC3\xA9\"]"), std::string::npos) << out;
}

TEST(DupesOutput, Summary) {
  DupeResult result;
  // The group sizes 3 and 2 make the 5 files, and 8192 bytes are 8.192 KB, shown as 8.2. With both
  // counts of left-out files at zero, no further line is printed.
  EXPECT_EQ(render_summary(GROUPS, result), "2 groups of equal files, 5 files, 8.2 KB on disk to reclaim\n");
  result.skipped = 1;
  result.unreadable = 1234;
  EXPECT_EQ(render_summary({}, result),
            "0 groups of equal files, 0 files, 0 B on disk to reclaim\n"
            "left out: 1 file whose name is not valid Unicode, so the listed path may not name the file\n"
            "left out: 1,234 files that could not be read, or changed while being compared\n");
}

TEST(DupesOutput, Sizes) {
  // Below 100 of a unit one decimal is kept, from there on none: 99,949 gives 99.9 KB and 123,456
  // gives 123 KB. 999,999 would round to 1000 KB, so it moves up to 1.0 MB.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},        {999, "999 B"},       {1000, "1.0 KB"},       {1500, "1.5 KB"},
      {99949, "99.9 KB"}, {123456, "123 KB"}, {999999, "1.0 MB"},     {5000000000, "5.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
  EXPECT_EQ(format_count(1234567), "1,234,567");
  EXPECT_EQ(format_count(999), "999");
}

TEST(DupesArguments, Parse) {
  struct Case {
    std::vector<std::string> args;
    std::string folder;
    std::uint64_t min_size;
    bool json;
    // Empty when the arguments must parse. Otherwise the folder, min_size and json of the case are
    // only fillers and are not compared.
    std::string error;
  };
  // The limit is checked after the suffix is applied: 16777215T is 2^64 - 2^40 and still fits in
  // 64 bits, while 16777216T is exactly 2^64 and is refused. Without the option the least size is
  // 1, so 0 has to be asked for. After -- a name may begin with a dash, and a single dash is a
  // folder name too.
  const Case cases[] = {
      {{"/r"}, "/r", 1, false, ""},
      {{"/r", "--json", "--min-size", "100"}, "/r", 100, true, ""},
      {{"--min-size=0", "/r"}, "/r", 0, false, ""},
      {{"--", "-odd"}, "-odd", 1, false, ""},
      {{"-"}, "-", 1, false, ""},
      {{}, "", 0, false, "dupes needs a folder"},
      {{"/r", "/s"}, "", 0, false, "one folder only: '/s' is one too many"},
      {{"/r", "--min-size", "1k"}, "/r", 1024, false, ""},
      {{"/r", "--min-size", "10K"}, "/r", 10240, false, ""},
      {{"/r", "--min-size=1M"}, "/r", 1048576, false, ""},
      {{"/r", "--min-size=2g"}, "/r", 2147483648, false, ""},
      {{"/r", "--min-size=3T"}, "/r", 3298534883328, false, ""},
      {{"/r", "--min-size=0k"}, "/r", 0, false, ""},
      {{"/r", "--min-size=16777215T"}, "/r", 18446742974197923840u, false, ""},
      {{"/r", "--min-size=18446744073709551615"}, "/r", 18446744073709551615u, false, ""},
      {{"/r", "--min-size"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M"},
      {{"/r", "--min-size", "-1"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not '-1'"},
      {{"/r", "--min-size", "+1"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not '+1'"},
      {{"/r", "--min-size", "k"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not 'k'"},
      {{"/r", "--min-size", "1kb"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not '1kb'"},
      {{"/r", "--min-size", "1.5M"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not '1.5M'"},
      {{"/r", "--min-size", "1P"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not '1P'"},
      {{"/r", "--min-size", "1 M"}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not '1 M'"},
      {{"/r", "--min-size="}, "", 0, false, "--min-size needs a size, such as 4096, 10k or 1M, not ''"},
      {{"/r", "--min-size=18446744073709551616"}, "", 0, false,
       "--min-size 18446744073709551616 is more than any file can hold"},
      {{"/r", "--min-size=16777216T"}, "", 0, false, "--min-size 16777216T is more than any file can hold"},
      {{"/r", "--min-size=17179869184G"}, "", 0, false, "--min-size 17179869184G is more than any file can hold"},
      {{"/r", "--fast"}, "", 0, false, "unknown option '--fast'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    std::string error;
    std::optional<DupesArgs> parsed = parse_dupes_args(c.args, error);
    EXPECT_EQ(error, c.error);
    // A mismatch ends the whole test here, so the later cases of the table do not run.
    ASSERT_EQ(parsed.has_value(), c.error.empty());
    if (!parsed) continue;
    EXPECT_EQ(parsed->folder, c.folder);
    EXPECT_EQ(parsed->min_size, c.min_size);
    EXPECT_EQ(parsed->json, c.json);
  }
}

}  // namespace
}  // namespace hsc::app
