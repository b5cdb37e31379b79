/*
 * Checks how the agent's output is read back: a byte stream is cut into lines, a line of kind F
 * becomes a file record, and escaped fields and digests are decoded. The tests call the parsers
 * directly and share no state.
 */
#include "frontend/agent_client/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc::app {
namespace {

TEST(AgentRecords, FileRecords) {
  struct Case {
    std::string line;
    bool ok;
    std::uint64_t size = 0, device = 0, file_id = 0;
    std::string path;
  };
  // The path is all that follows the sixth tab, so it may hold a raw tab or be empty, and its
  // escapes stay undecoded. 18446744073709551616 is 2^64, one more than the size can hold.
  const Case cases[] = {
      {"F\t10\t-5\t2049\t77\t2\t/r/a\\tb", true, 10, 2049, 77, "/r/a\\tb"},
      {"F\t1\t0\t0\t0\t1\t/r/raw\ttab", true, 1, 0, 0, "/r/raw\ttab"},
      {"F\t1\t0\t0\t0\t1\t", true, 1, 0, 0, ""},
      {"F\t1\t0\t0\t0\t1", false},
      {"F\tx\t0\t0\t0\t1\t/p", false},
      {"F\t1\t0\t-1\t0\t1\t/p", false},
      {"F\t18446744073709551616\t0\t0\t0\t1\t/p", false},
      {"P\t1\t2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FileRecord r;
    ASSERT_EQ(parse_file_record(c.line, r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.device, c.device);
    EXPECT_EQ(r.file_id, c.file_id);
    EXPECT_EQ(r.path, c.path);
  }
}

TEST(AgentRecords, FieldsAndDigests) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string field;
  append_escaped(field, all);
  EXPECT_EQ(field.find('\t'), std::string::npos);
  EXPECT_EQ(field.find('\n'), std::string::npos);
  EXPECT_EQ(unescape_field(field), all);
  // An unknown escape loses its backslash and keeps its letter; a lone backslash at the end is
  // dropped.
  EXPECT_EQ(unescape_field("a\\x\\"), "ax");

  Digest d{1, 2};
  ASSERT_TRUE(parse_digest("06b05ab6733a618578af5f94892f3950", d));
  EXPECT_EQ(d, (Digest{0x06b05ab6733a6185, 0x78af5f94892f3950}));
  // One digit short, capital letters, 40 digits instead of 32, and nothing at all.
  for (const char* bad : {"06b05ab6733a618578af5f94892f395", "06B05ab6733a618578af5f94892f3950",
                          "a9993e364706816aba3e25717850c26c9cd0d89d", ""}) {
    EXPECT_FALSE(parse_digest(bad, d)) << bad;
  }
}

TEST(AgentRecords, LinesArriveInPieces) {
  std::string stream;
  std::vector<std::string> lines;
  LineSplitter splitter;
  // The D that ends the third piece has no LF yet, so it must wait in the stream until the fourth
  // piece completes it.
  for (std::string_view piece : {"F\t1", "\tx\nP\t", "2\t3\n\nD", "\n"}) {
    stream.append(piece);
    splitter.take(stream, [&](std::string_view line) { lines.emplace_back(line); });
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"F\t1\tx", "P\t2\t3", "", "D"}));
  EXPECT_EQ(stream, "");
}

}  // namespace
}  // namespace hsc::app
