/*
 * Checks that the agent's text records are rebuilt into a tree, and that a stream which is not one
 * whole tree is refused with a reason. A TreeReader takes the lines one by one, P for progress and
 * N for a node; finish then judges the stream before take_tree hands the tree over. The nodes lie
 * in one row, each folder directly followed by what is inside it, so an id is a node's place in
 * the stream and end is one past its last descendant.
 */
#include "frontend/window/held_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc::app {
namespace {

HeldTree read_tree(const std::vector<std::string>& lines, std::string* error = nullptr) {
  TreeReader reader;
  for (const std::string& line : lines) {
    // Stops at the first refused line, as its reason is the one wanted; finish is still called and
    // must not replace that reason.
    if (!reader.take(line)) break;
  }
  bool ok = reader.finish();
  if (error) *error = reader.error();
  // Without an error pointer the caller expects a whole tree, so a refusal fails the test; with
  // one, the caller checks the text itself.
  EXPECT_TRUE(ok || error) << reader.error();
  return reader.take_tree();
}

std::vector<std::string> names(const HeldTree& tree, const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> out;
  for (std::uint32_t i : ids) out.emplace_back(tree.name(i));
  return out;
}

// root/
//   a/        (a/x, a/sub/deep)
//   b
//   …         (small files)
//   hidden    (hidden, with its own child)
const std::vector<std::string> SAMPLE = {
    "P\t0\t0\t0",
    "P\t7\t9000\t50000",
    "N\t0\td\t9000\t7\t1\t/data",
    "N\t1\td\t5000\t3\t1\ta",
    "N\t2\tf\t1000\t1\t0\tx",
    "N\t2\td\t4000\t2\t1\tsub",
    "N\t3\tf\t4000\t2\t0\tdeep\\tname\\\\",
    "N\t1\tf\t3000\t1\t0\tb",
    "N\t1\ts\t500\t3\t8\t\xE2\x80\xA6",
    "N\t1\th\t500\t0\t0\thidden",
    "N\t2\th\t500\t0\t0\tunexplained",
};

TEST(HeldTree, RebuildsTheAgentsTreeInOrder) {
  TreeReader reader;
  for (const std::string& line : SAMPLE) ASSERT_TRUE(reader.take(line)) << line;
  // 7, 9000 and 50000 stand in the second P record, which followed one of zeros.
  EXPECT_EQ(reader.counts().files, 7u);
  EXPECT_EQ(reader.counts().bytes, 9000u);
  EXPECT_EQ(reader.counts().volume_used, 50000u);
  ASSERT_TRUE(reader.finish());
  HeldTree tree = reader.take_tree();
  ASSERT_EQ(tree.count(), 9u);
  EXPECT_EQ(tree.name(0), "/data");
  EXPECT_EQ(names(tree, tree.children(0)), (std::vector<std::string>{"a", "b", "\xE2\x80\xA6", "hidden"}));
  EXPECT_EQ(names(tree, tree.children(1)), (std::vector<std::string>{"x", "sub"}));
  // The record writes a tab and a backslash as escapes; the tree holds the real characters.
  EXPECT_EQ(names(tree, tree.children(3)), (std::vector<std::string>{"deep\tname\\"}));
  EXPECT_TRUE(tree.children(2).empty());
  EXPECT_EQ(names(tree, tree.children(7)), (std::vector<std::string>{"unexplained"}));
  // From the root down to the node, which is itself the last: node 4 lies in sub (3), and sub in a
  // (1).
  EXPECT_EQ(tree.ancestors(4), (std::vector<std::uint32_t>{0, 1, 3, 4}));
  EXPECT_EQ(tree.ancestors(8), (std::vector<std::uint32_t>{0, 7, 8}));
  EXPECT_EQ(tree.ancestors(0), (std::vector<std::uint32_t>{0}));
  const HeldTree::Node& small = tree.node(6);
  EXPECT_EQ(small.kind, NodeKind::SmallFiles);
  EXPECT_EQ(small.files, 3u);
  EXPECT_EQ(small.flags, 8);
  EXPECT_EQ(tree.node(7).kind, NodeKind::Hidden);
  EXPECT_EQ(tree.node(4).size, 4000u);
  EXPECT_EQ(tree.node(0).end, 9u);
}

TEST(HeldTree, DeniedFolderAndLoneRoot) {
  HeldTree tree = read_tree({"N\t0\td\t0\t0\t3\t/locked"});
  ASSERT_EQ(tree.count(), 1u);
  EXPECT_TRUE(tree.children(0).empty());
  EXPECT_EQ(tree.node(0).flags & NODE_DENIED, NODE_DENIED);
}

TEST(HeldTree, RefusesStreamsThatAreNotOneTree) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    std::string error;
  };
  // Depth has to start at 0, may not return to it, and may grow by one at most from a node to the
  // next. 4294967296 is 2^32 and 256 is 2^8, each one past what its field holds.
  const Case cases[] = {
      {"no tree at all", {"P\t1\t2\t0"}, "the agent's scan ended without its tree"},
      {"nothing", {}, "the agent's scan ended without its tree"},
      {"a depth that skips a level", {"N\t0\td\t1\t1\t1\tr", "N\t2\tf\t1\t1\t0\tx"}, "the agent's nodes are out of order"},
      {"a second root", {"N\t0\td\t1\t1\t1\tr", "N\t0\td\t1\t1\t1\ts"}, "the agent's nodes are out of order"},
      {"a first node below the root", {"N\t1\tf\t1\t1\t0\tx"}, "the agent's nodes are out of order"},
      {"an unknown kind", {"N\t0\tq\t1\t1\t1\tr"}, "the agent gave a node record that cannot be read"},
      {"a negative size", {"N\t0\td\t-1\t1\t1\tr"}, "the agent gave a node record that cannot be read"},
      {"a file count past 32 bits", {"N\t0\td\t1\t4294967296\t1\tr"}, "the agent gave a node record that cannot be read"},
      {"flags past a byte", {"N\t0\td\t1\t1\t256\tr"}, "the agent gave a node record that cannot be read"},
      {"missing fields", {"N\t0\td\t1\t1"}, "the agent gave a node record that cannot be read"},
      {"progress after the tree", {"N\t0\td\t1\t1\t1\tr", "P\t1\t1\t0"}, "the agent gave a progress record that cannot be read"},
      {"a progress record cut short", {"P\t1\t1"}, "the agent gave a progress record that cannot be read"},
      {"another record", {"F\t1\t2\t3\t4\t1\tx"}, "the agent gave a record of an unknown kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string error;
    read_tree(c.lines, &error);
    EXPECT_EQ(error, c.error);
  }
}

TEST(HeldTree, HoldsAMillionNodesCompactly) {
  // A wide and deep tree, as a large scan gives: folders of 40 files.
  TreeReader reader;
  // The folders say 0 bytes though their files say 4096: the reader takes sizes as given and does
  // not check that they add up.
  ASSERT_TRUE(reader.take("N\t0\td\t0\t0\t1\t/big"));
  std::uint32_t made = 1;
  for (int folder = 0; made < 1000000; ++folder) {
    ASSERT_TRUE(reader.take("N\t1\td\t0\t0\t1\tfolder-" + std::to_string(folder)));
    ++made;
    // made is checked here too, so the last folder ends early: the root and 24390 folders of 41
    // nodes make 999991, which leaves 9, one more folder with 8 files. Hence the 24391 children
    // below.
    for (int f = 0; f < 40 && made < 1000000; ++f, ++made) {
      ASSERT_TRUE(reader.take("N\t2\tf\t4096\t1\t0\tfile-name-" + std::to_string(f) + ".dat"));
    }
  }
  ASSERT_TRUE(reader.finish());
  HeldTree tree = reader.take_tree();
  EXPECT_EQ(tree.count(), 1000000u);
  EXPECT_LE(sizeof(HeldTree::Node), 24u);
  EXPECT_LE(tree.held_bytes() / tree.count(), 150u);
  EXPECT_EQ(tree.children(0).size(), 24391u);
}

}  // namespace
}  // namespace hsc::app
