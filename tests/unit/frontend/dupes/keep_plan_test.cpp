/*
 * Checks how one copy of a group of equal files is chosen to stay, first through choose_kept
 * alone, then from file records through group_by_size and plan_groups. Rules apply in order, each
 * one narrowing or settling the choice. What they leave open goes to the oldest copy and then to
 * the least path, so the result never hangs on input order. The text form of the rules is checked
 * apart.
 */
#include "frontend/dupes/keep_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_agent.h"

namespace hsc::app {
namespace {

PlanCopy copy(std::vector<std::string> paths, std::int64_t modified) {
  PlanCopy c;
  c.paths = std::move(paths);
  c.modified = modified;
  return c;
}

TEST(KeepPlan, RulesAndTies) {
  // Two paths tie as shortest at 6 characters, /r/a/x and /r/c/y; the first is both older and
  // lesser, so it wins.
  const std::vector<PlanCopy> three = {copy({"/r/b/long-name"}, 200), copy({"/r/a/x"}, 100),
                                       copy({"/r/c/y"}, 300)};
  // Equal times: the rules fall through to the least path.
  const std::vector<PlanCopy> tied = {copy({"/r/z"}, 5), copy({"/r/b"}, 5), copy({"/r/m"}, 5)};
  // A copy with two names: its shortest and least name count.
  const std::vector<PlanCopy> linked = {copy({"/r/deep/folder/f", "/r/s"}, 9), copy({"/r/mid/f"}, 1)};
  struct Case {
    const char* what;
    const std::vector<PlanCopy>& copies;
    std::vector<KeepRule> rules;
    std::size_t kept;
  };
  // kept is an index into copies as written above. In "first-in then newest" all three copies lie
  // under /r/, so that rule narrows nothing and the newest, index 2, is kept. /r/b/long/ does not
  // match /r/b/long-name, so the oldest, index 1, stays.
  const Case cases[] = {
      {"oldest by default", three, {}, 1},
      {"newest", three, {{KeepKind::Newest, {}}}, 2},
      {"shortest path", three, {{KeepKind::ShortestPath, {}}}, 1},
      {"first-in", three, {{KeepKind::FirstIn, "/r/c/"}}, 2},
      {"first-in nowhere falls through to oldest", three, {{KeepKind::FirstIn, "/r/none/"}}, 1},
      {"first-in in order", three, {{KeepKind::FirstIn, "/r/none/"}, {KeepKind::FirstIn, "/r/b/"}}, 0},
      {"first-in then newest", three, {{KeepKind::FirstIn, "/r/"}, {KeepKind::Newest, {}}}, 2},
      {"a folder prefix is not a name prefix", three, {{KeepKind::FirstIn, "/r/b/long/"}}, 1},
      {"tie: least path", tied, {}, 1},
      {"tie on newest: least path", tied, {{KeepKind::Newest, {}}}, 1},
      {"a file's shortest name counts", linked, {{KeepKind::ShortestPath, {}}}, 0},
      {"first-in with any name", linked, {{KeepKind::FirstIn, "/r/deep/"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_kept(c.copies, c.rules), c.kept);
    // The input order does not change the choice.
    std::vector<PlanCopy> reversed(c.copies.rbegin(), c.copies.rend());
    // Reversing moves index i to size - 1 - i: a kept index of 2 among three copies must come back
    // as 0.
    EXPECT_EQ(choose_kept(reversed, c.rules), c.copies.size() - 1 - c.kept);
  }
}

TEST(KeepPlan, ParsesRules) {
  std::string error;
  EXPECT_EQ(parse_keep_rule("newest", error), (KeepRule{KeepKind::Newest, {}}));
  EXPECT_EQ(parse_keep_rule("shortest-path", error), (KeepRule{KeepKind::ShortestPath, {}}));
  EXPECT_EQ(parse_keep_rule("first-in=a/b", error), (KeepRule{KeepKind::FirstIn, "a/b"}));
  // A refused rule tests as false and leaves its reason in error.
  EXPECT_FALSE(parse_keep_rule("first-in=", error));
  EXPECT_EQ(error, "--keep first-in= needs a folder");
  EXPECT_FALSE(parse_keep_rule("largest", error));
  EXPECT_EQ(error, "--keep takes newest, oldest, shortest-path or first-in=<folder>, not 'largest'");
}

// Hard links of one file are one copy: all its names go together, and a
// group of two names of one file is no group at all.
TEST(KeepPlan, HardLinksAreOneCopy) {
  DupeResult result;
  result.candidates = CandidateList("/r/");
  struct Name {
    const char* path;
    std::uint64_t file_id;
    std::int64_t modified;
  };
  // Five names but three files, told apart by file_id. All have size 100 and so fall into one
  // group; file 1, modified at 50, is the newest and is kept with both its names.
  const Name names[] = {{"/r/a", 1, 50}, {"/r/a-link", 1, 50}, {"/r/b", 2, 10}, {"/r/c", 3, 10}, {"/r/c2", 3, 10}};
  for (const Name& n : names) {
    FileRecord record;
    record.size = 100;
    record.modified = n.modified;
    record.device = 7;
    record.file_id = n.file_id;
    record.path = n.path;
    ASSERT_TRUE(result.candidates.add(record));
  }
  std::uint64_t skipped = 0;
  result.groups = group_by_size(result.candidates, skipped);
  std::vector<PlanGroup> plan = plan_groups(result, {{KeepKind::Newest, {}}});
  ASSERT_EQ(plan.size(), 1u);
  ASSERT_EQ(plan[0].copies.size(), 3u);
  EXPECT_EQ(plan[0].copies[plan[0].keep].paths, (std::vector<std::string>{"/r/a", "/r/a-link"}));
  std::vector<std::vector<std::string>> others;
  for (std::size_t c = 0; c < 3; ++c) {
    if (c != plan[0].keep) others.push_back(plan[0].copies[c].paths);
  }
  EXPECT_EQ(others, (std::vector<std::vector<std::string>>{{"/r/b"}, {"/r/c", "/r/c2"}}));

  // Two names of one file only: nothing to act on.
  DupeResult alone;
  alone.candidates = CandidateList("/r/");
  for (const char* path : {"/r/x", "/r/y"}) {
    // The two records differ in path alone, so they share device and file id and make a single
    // copy.
    FileRecord record{100, 1, 7, 9, path};
    alone.candidates.add(record);
  }
  alone.groups = group_by_size(alone.candidates, skipped);
  EXPECT_TRUE(plan_groups(alone, {}).empty());
}

}  // namespace
}  // namespace hsc::app
