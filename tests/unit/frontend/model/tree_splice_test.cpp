// A folder scanned again in place: its new contents, every total above it,
// items taken out since left out, and files with several names counted once
// across the old and the new.
#include "frontend/model/tree_splice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/model/entry_reader.h"
#include "frontend/model/tree_edit.h"

namespace hsc::app {
namespace {

HeldTree read(const std::vector<std::string>& lines) {
  EntryReader reader;
  for (const std::string& line : lines) EXPECT_TRUE(reader.take(line)) << line << ": " << reader.error();
  std::optional<HeldTree> tree = reader.finish();
  EXPECT_TRUE(tree) << reader.error();
  return tree ? std::move(*tree) : HeldTree{};
}

std::string entry(char kind, std::uint64_t size, std::uint64_t id, std::uint64_t links, const std::string& name) {
  return std::string("E\t") + kind + "\t" + std::to_string(size) + "\t" + std::to_string(size) + "\t7\t" +
         std::to_string(id) + "\t" + std::to_string(links) + "\t100\t100000000000\t" + name;
}

std::vector<std::string> names(const HeldTree& tree) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < tree.count(); ++i) out.emplace_back(tree.name(i));
  return out;
}

TEST(TreeSplice, AFolderScannedAgainTakesItsPlaceWithEveryTotalAbove) {
  // /r: a/ (x, y), b/ (z, and a second name of w), c
  HeldTree old = read({entry('d', 10, 1, 3, "/r"), "L\t0\t1", entry('d', 10, 2, 2, "a"), entry('d', 10, 3, 2, "b"),
                       entry('f', 40, 4, 1, "c"), "L\t1\t1", entry('f', 100, 5, 1, "x"), entry('f', 200, 6, 1, "y"),
                       "L\t2\t1", entry('f', 300, 7, 1, "z"), entry('f', 500, 9, 2, "w-elsewhere"), "D"});
  ASSERT_EQ(old.count(), 8u);
  EXPECT_EQ(old.node(0).size, 10u + 10 + 100 + 200 + 10 + 300 + 500 + 40);
  ASSERT_TRUE(TreeEdit::take_out(old, 7));  // c went to the trash since

  // a/ now holds x and w, w being the file b holds another name of; y went.
  HeldTree fresh = read({entry('d', 20, 2, 2, "/r/a"), "L\t0\t1", entry('f', 100, 5, 1, "x"),
                         entry('f', 500, 9, 2, "w"), "D"});
  std::string error;
  std::optional<HeldTree> spliced = splice_subtree(old, 1, fresh, error);
  ASSERT_TRUE(spliced) << error;
  const HeldTree& t = *spliced;
  EXPECT_EQ(names(t), (std::vector<std::string>{"/r", "a", "x", "w", "b", "z", "w-elsewhere"}));
  EXPECT_EQ(t.node(1).size, 20u + 100 + 500);
  EXPECT_EQ(t.node(1).files, 2u);
  // w now comes first in the tree's order and holds the bytes.
  EXPECT_EQ(t.node(3).flags & NODE_LINK, 0);
  EXPECT_EQ(t.node(6).flags & NODE_LINK, NODE_LINK);
  EXPECT_EQ(t.node(4).size, 10u + 300);
  EXPECT_EQ(t.node(0).size, 10u + 620 + 310);
  EXPECT_EQ(t.node(0).files, 4u);
  EXPECT_EQ(t.node(0).end, 7u);
  EXPECT_EQ(t.node(1).end, 4u);
  EXPECT_EQ(t.node(5).file_id, 7u);
  EXPECT_EQ(t.device(), 7u);
}

TEST(TreeSplice, TheWholeFolderAndADeniedOne) {
  HeldTree old = read({entry('d', 10, 1, 2, "/r"), "L\t0\t1", entry('d', 10, 2, 2, "a"), "L\t1\t1",
                       entry('f', 100, 5, 1, "x"), "D"});
  HeldTree fresh = read({entry('d', 10, 2, 2, "/r/a"), "L\t0\t3", "D"});
  std::string error;
  std::optional<HeldTree> spliced = splice_subtree(old, 1, fresh, error);
  ASSERT_TRUE(spliced) << error;
  EXPECT_EQ(spliced->count(), 2u);
  EXPECT_EQ(spliced->node(1).flags & NODE_DENIED, NODE_DENIED);
  EXPECT_EQ(spliced->node(0).size, 20u);
  spliced = splice_subtree(old, 0, fresh, error);
  ASSERT_TRUE(spliced) << error;
  EXPECT_EQ(spliced->name(0), "/r");
  EXPECT_EQ(spliced->count(), 1u);
}

}  // namespace
}  // namespace hsc::app
