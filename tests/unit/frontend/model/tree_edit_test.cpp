#include "frontend/model/tree_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "model/model_fixture.h"

namespace hsc::app {
namespace {

HeldTree tree_of(std::initializer_list<const char*> lines) {
  return testing::tree_from_nodes({lines.begin(), lines.end()});
}

TEST(TreeEdit, TakesSizesOffUpToTheRootAndPutsThemBack) {
  HeldTree tree = tree_of({
      "N\t0\td\t7000\t4\t0\t/data",  // 0
      "N\t1\td\t6000\t3\t0\tbig",    // 1
      "N\t2\td\t5000\t2\t0\tinner",  // 2
      "N\t3\tf\t4000\t1\t0\tvideo",  // 3
      "N\t3\tf\t1000\t1\t0\tclip",   // 4
      "N\t2\tf\t1000\t1\t0\tnote",   // 5
      "N\t1\tf\t1000\t1\t0\tloose",  // 6
  });
  ASSERT_TRUE(TreeEdit::take_out(tree, 3));
  EXPECT_EQ(tree.node(2).size, 1000u);
  EXPECT_EQ(tree.node(1).size, 2000u);
  EXPECT_EQ(tree.node(0).size, 3000u);
  EXPECT_EQ(tree.node(0).files, 3u);
  EXPECT_EQ(tree.children(2), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(std::string(tree.name(4)), "clip") << "ids stay";
  EXPECT_FALSE(TreeEdit::take_out(tree, 3)) << "already gone";
  EXPECT_FALSE(TreeEdit::take_out(tree, 0)) << "never the root";

  // A folder out takes what is left in it; what is inside counts as gone.
  ASSERT_TRUE(TreeEdit::take_out(tree, 1));
  EXPECT_EQ(tree.node(0).size, 1000u);
  EXPECT_TRUE(TreeEdit::gone(tree, 4));
  EXPECT_EQ(tree.children(0), (std::vector<std::uint32_t>{6}));

  ASSERT_TRUE(TreeEdit::put_back(tree, 1));
  ASSERT_TRUE(TreeEdit::put_back(tree, 3));
  EXPECT_EQ(tree.node(0).size, 7000u);
  EXPECT_EQ(tree.node(1).size, 6000u);
  EXPECT_EQ(tree.node(0).files, 4u);
  EXPECT_FALSE(TreeEdit::put_back(tree, 3));

  EXPECT_EQ(TreeEdit::find(tree, {"big", "inner", "clip"}), 4u);
  EXPECT_EQ(TreeEdit::find(tree, {"big", "nothing"}), std::nullopt);
}

}  // namespace
}  // namespace hsc::app
