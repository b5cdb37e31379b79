/*
 * Checks the escaping that lets arbitrary bytes travel as one field without a raw TAB or LF, and
 * the reading of a minimum size from an argument list. The two escaping functions are tested as
 * inverses of each other, and unescaping also on fields that escaping would not produce.
 */
#include "agent/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/run_agent.h"

namespace hsc {
namespace {

TEST(Fields, EscapeAndUnescape) {
  struct Case {
    std::string text, field;
  };
  // The backslash has to be escaped too: the two characters \n in a text become \\n, which cannot
  // be mistaken for an escaped LF. A carriage return stays raw.
  const Case cases[] = {
      {"a\\b\tc\nd", "a\\\\b\\tc\\nd"},
      {"carriage\rreturn", "carriage\rreturn"},
      {"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"},
      {"\\\\", "\\\\\\\\"},
      {"\\n", "\\\\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(escape_field(c.text), c.field);
    EXPECT_EQ(unescape_field(c.field), c.text);
  }
  // Seven bytes go in, and the backslash, TAB and LF take two each: 4 + 3 * 2 = 10.
  EXPECT_EQ(escape_field("a\\b\tc\nd").size(), 10u);
}

TEST(Fields, UnescapeIsLenient) {
  // An unknown escape loses its backslash, as does a field that ends in one. Pairs are taken from
  // the left, so in \\t the two backslashes make one and the t stays a plain letter.
  const std::pair<std::string, std::string> cases[] = {
      {"\\x", "x"}, {"end\\", "end"}, {"\\\\t", "\\t"}, {"raw\ttab", "raw\ttab"}, {"\\", ""},
  };
  for (const auto& [field, text] : cases) EXPECT_EQ(unescape_field(field), text);
}

TEST(Fields, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string field = escape_field(all);
  EXPECT_EQ(field.find('\t'), std::string::npos);
  EXPECT_EQ(field.find('\n'), std::string::npos);
  EXPECT_EQ(unescape_field(field), all);
}

TEST(DupesMinSize, ThirdArgumentOrDefault) {
  struct Case {
    std::vector<std::string> args;
    std::uint64_t expected;
  };
  // A missing or unparsable size falls back to 65536 without an error, but "0" is a real value and
  // stays 0. The last number is 2^64, one more than fits.
  const Case cases[] = {
      {{"dupes-list", "/p", "100"}, 100},
      {{"dupes-list", "/p", "+100"}, 100},
      {{"dupes-list", "/p", "0"}, 0},
      {{"dupes-list", "/p", "0000000000000000000001"}, 1},
      {{"dupes-list", "/p", "-100"}, 65536},
      {{"dupes-list", "/p", "abc"}, 65536},
      {{"dupes-list", "/p", " 100"}, 65536},
      {{"dupes-list", "/p", ""}, 65536},
      {{"dupes-list", "/p", "+"}, 65536},
      {{"dupes-list", "/p", "-"}, 65536},
      {{"dupes-list", "/p", "18446744073709551616"}, 65536},
      {{"dupes-list", "/p"}, 65536},
      {{"dupes-list"}, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "(none)");
    EXPECT_EQ(dupes_min_size(c.args), c.expected);
  }
}

}  // namespace
}  // namespace hsc
