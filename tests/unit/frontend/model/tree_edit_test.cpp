#include "frontend/model/tree_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/model/model_builder.h"
#include "model/model_fixture.h"

namespace hsc::app {
namespace {

HeldTree tree_of(std::initializer_list<const char*> lines) {
  return testing::tree_from_nodes({lines.begin(), lines.end()});
}

// A copy made a link to another: the two names count once, the first in
// the tree's order holding the bytes, whichever of them was linked.
TEST(TreeEdit, ALinkMadeCountsItsFileOnce) {
  for (auto [linked, kept] : {std::pair{4u, 2u}, std::pair{2u, 4u}}) {
    SCOPED_TRACE(linked);
    HeldTree tree = tree_of({
        "N\t0\td\t8192\t2\t0\t/data",  // 0
        "N\t1\td\t4096\t1\t0\ta",      // 1
        "N\t2\tf\t4096\t1\t0\tx",      // 2
        "N\t1\td\t4096\t1\t0\tb",      // 3
        "N\t2\tf\t4096\t1\t0\ty",      // 4
    });
    ASSERT_TRUE(TreeEdit::join(tree, linked, kept));
    EXPECT_EQ(tree.node(0).size, 4096u);
    EXPECT_EQ(tree.node(0).files, 2u) << "both names count as files";
    EXPECT_EQ(tree.node(1).size, 4096u) << "x comes first: it holds the bytes";
    EXPECT_EQ(tree.node(3).size, 0u);
    EXPECT_EQ(tree.node(4).flags & NODE_LINK, NODE_LINK);
    EXPECT_EQ(tree.node(2).flags & NODE_LINK, 0);
    EXPECT_EQ(tree.node(2).links, 2u);
  }
  HeldTree tree = tree_of({"N\t0\td\t10\t1\t0\t/data", "N\t1\tf\t10\t1\t0\tx"});
  EXPECT_FALSE(TreeEdit::join(tree, 1, 0)) << "a folder is no file to name";
  EXPECT_FALSE(TreeEdit::join(tree, 1, 1));
}

// A file of two names, one in each folder, as a scan gives it: when the
// name that holds its bytes goes, the other holds them, as a new scan would
// count it; when it comes back, the first in the tree's order holds them.
TEST(TreeEdit, TheBytesOfAFileOfSeveralNamesStayWithANameStillThere) {
  ModelBuilder builder;
  auto entry = [](NodeKind kind, std::string_view name, std::uint64_t size, std::uint64_t id, std::uint64_t links) {
    ModelEntry e;
    e.kind = kind;
    e.name = name;
    e.size = e.apparent = size;
    e.file_id = id;
    e.links = links;
    return e;
  };
  ASSERT_TRUE(builder.root(entry(NodeKind::Dir, "/data", 0, 1, 1)));
  ASSERT_TRUE(builder.listed(0, false));
  ASSERT_TRUE(builder.add(entry(NodeKind::Dir, "a", 0, 2, 1)));
  ASSERT_TRUE(builder.add(entry(NodeKind::Dir, "b", 0, 3, 1)));
  ASSERT_TRUE(builder.listed(1, false));
  ASSERT_TRUE(builder.add(entry(NodeKind::File, "x", 4096, 7, 2)));
  ASSERT_TRUE(builder.listed(2, false));
  ASSERT_TRUE(builder.add(entry(NodeKind::File, "y", 4096, 7, 2)));
  std::optional<HeldTree> built = builder.finish(0);
  ASSERT_TRUE(built) << builder.error();
  HeldTree& tree = *built;
  const std::uint32_t a = *TreeEdit::find(tree, {"a"}), x = *TreeEdit::find(tree, {"a", "x"});
  const std::uint32_t b = *TreeEdit::find(tree, {"b"});
  ASSERT_EQ(tree.node(0).size, 4096u);
  ASSERT_EQ(tree.node(b).size, 0u) << "x comes first: it holds the bytes";
  for (std::uint32_t goes : {a, x}) {  // the folder that holds x, or x itself
    SCOPED_TRACE(goes);
    ASSERT_TRUE(TreeEdit::take_out(tree, goes));
    EXPECT_EQ(tree.node(0).size, 4096u) << "the file is still there, by its other name";
    EXPECT_EQ(tree.node(b).size, 4096u);
    EXPECT_EQ(tree.node(0).files, 1u);
    ASSERT_TRUE(TreeEdit::put_back(tree, goes));
    EXPECT_EQ(tree.node(0).size, 4096u);
    EXPECT_EQ(tree.node(a).size, 4096u);
    EXPECT_EQ(tree.node(b).size, 0u);
    EXPECT_EQ(tree.node(0).files, 2u);
  }
  // Both names gone: nothing is left of it.
  ASSERT_TRUE(TreeEdit::take_out(tree, x));
  ASSERT_TRUE(TreeEdit::take_out(tree, b));
  EXPECT_EQ(tree.node(0).size, 0u);
  EXPECT_EQ(tree.node(0).files, 0u);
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
