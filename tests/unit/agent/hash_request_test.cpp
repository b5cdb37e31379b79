/*
 * Checks that a line of mode letter, TAB, decimal size, TAB and escaped path is parsed into those
 * three parts, and that a wrong letter, a malformed size or a missing TAB gives no value.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/agent_dupes.h"

namespace hsc {
namespace {

TEST(HashRequest, WellFormedLines) {
  std::optional<HashRequest> r = parse_hash_request("f\t10\t/a\\tb\\\\c\td");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode, HashMode::Full);
  EXPECT_EQ(r->size, 10u);
  EXPECT_EQ(r->path, "/a\tb\\c\td");  // an escaped TAB, a backslash, and a raw TAB
  // A plus sign before the size and an empty path are both accepted, but the second TAB has to be
  // there: "f\t1" below is refused.
  r = parse_hash_request("s\t+0\t");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode, HashMode::Sha1);
  EXPECT_EQ(r->path, "");
}

TEST(HashRequest, MalformedLines) {
  for (std::string line : {"", "f", "f10/x", "x\t1\t/x", "F\t1\t/x", "ff\t1\t/x", "\t1\t/x", "f\t1",
                           "f\t-1\t/x", "f\t\t/x", "f\t+\t/x", "f\t1 \t/x", "f\t 1\t/x",
                           "f\t18446744073709551616\t/x", "f\t99999999999999999999\t/x"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parse_hash_request(line));
  }
}

}  // namespace
}  // namespace hsc
