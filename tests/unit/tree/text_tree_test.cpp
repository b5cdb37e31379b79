/*
 * Pins the exact text of the size and count formatters and of the rendered tree. The tree tests
 * build a ScanTree, pass it through render, which takes percentages against the root's size, and
 * compare whole output strings, so spacing and connectors count too. The root has no row of its
 * own; its children start at the left without connectors.
 */
#include "tree/text_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "example_tree.h"

namespace hsc {
namespace {

TEST(FormatSize, DecimalUnitsWithRoundingToEven) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {1250, "1.2 KB"},
      {1350, "1.4 KB"},
      {4096, "4.1 KB"},
      {99'949, "99.9 KB"},
      {99'950, "100.0 KB"},
      {99'960, "100.0 KB"},
      {999'499, "999 KB"},
      {999'500, "1000 KB"},
      {999'999, "1000 KB"},
      {1'000'000, "1.0 MB"},
      {123'456'789, "123 MB"},
      {8'701'234'567, "8.7 GB"},
      {1'000'000'000'000'000'000, "1000 PB"},
      {UINT64_MAX, "18447 PB"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(format_size(bytes), text);
    // The longest results, such as "100.0 KB" and "18447 PB", have 8 characters; longer text would
    // push the rows of the tree out of line.
    EXPECT_LE(format_size(bytes).size(), 8u);
  }
}

// The cases include the largest 32-bit and 64-bit values, so a count narrowed to 32 bits would
// fail.
TEST(FormatCount, CommasBetweenGroupsOfThree) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"},           {999, "999"},
      {1000, "1,000"},    {12'345, "12,345"},
      {1'234'567, "1,234,567"}, {4'294'967'295, "4,294,967,295"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(format_count(count), text);
}

// The last argument is the base of the percentages; an empty root passes 1, so the base is never
// zero.
std::string render(const ScanTree& tree, ViewOptions options) {
  std::string out;
  auto size = static_cast<std::uint64_t>(tree.node(0).size);
  render_text_tree(out, tree, 0, options, size == 0 ? 1 : size);
  return out;
}

// Percentages are shares of the whole tree, not of the parent: clips is 4.0 of 8.7 GB, so 46%,
// though it fills 65% of Videos. The root's cut row joins the small files and the empty denied
// folder, 1,234,567 bytes in 2 children.
TEST(TextTree, WorkedExampleAtDepthThreeTopTwo) {
  ScanTree tree("/data", "data");
  test::fill_example_tree(tree);
  EXPECT_EQ(render(tree, {3, 2}),
            "   6.2 GB   71%  Videos/\n"
            "   4.0 GB   46%  ├─ clips/\n"
            "   3.0 GB   34%  │  ├─ a.mp4\n"
            "   1.0 GB   11%  │  └─ b.mp4\n"
            "   2.2 GB   25%  └─ movies/\n"
            "   2.2 GB   25%     └─ x.mkv\n"
            "   2.5 GB   29%  Photos/\n"
            "   1.5 GB   17%  ├─ 2023/\n"
            "   900 MB   10%  ├─ 2022/\n"
            "   100 MB    1%  └─ … 1 more\n"
            "   1.2 MB    0%  … 2 more\n");
}

// The small-file group shows its file count in place of its stored name, and the denied flag adds
// "(no access)".
TEST(TextTree, WorkedExampleAtDepthOneShowingAll) {
  ScanTree tree("/data", "data");
  test::fill_example_tree(tree);
  const std::string expected =
      "   6.2 GB   71%  Videos/\n"
      "   2.5 GB   29%  Photos/\n"
      "   1.2 MB    0%  (1,523 smaller files)\n"
      "      0 B    0%  System Volume Information/  (no access)\n";
  EXPECT_EQ(render(tree, {1, 0}), expected);
  EXPECT_EQ(render(tree, {0, 0}), expected);  // the first level is always listed
}

TEST(TextTree, MoreLineKeepsTheLastChildsDescendantsOnTheBar) {
  ScanTree tree("/r", "r");
  std::uint32_t a = tree.add_child(0, "a", EntryKind::Folder, 300, 0);
  std::uint32_t b = tree.add_child(0, "b", EntryKind::Folder, 200, 0);
  tree.add_child(0, "c", EntryKind::Folder, 100, 0);
  std::uint32_t b1 = tree.add_child(b, "b1", EntryKind::Folder, 200, 0);
  tree.add_child(b1, "b1x", EntryKind::File, 200, 1);
  tree.add_child(b, "b2", EntryKind::Mount, 0, 0);
  tree.add_child(a, "a1", EntryKind::Hidden, 300, 0);
  // add_child leaves the root at 0, so its 600 bytes are set here as the base. With a top of 2
  // only c is cut, 100 of 600 or 17%; with a top of 1, b and c merge into 300 bytes, 50%.
  tree.add_totals(0, 600, 0);
  EXPECT_EQ(render(tree, {4, 2}),
            "    300 B   50%  a/\n"
            "    300 B   50%  └─ a1\n"
            "    200 B   33%  b/\n"
            "    200 B   33%  ├─ b1/\n"
            "    200 B   33%  │  └─ b1x\n"
            "      0 B    0%  └─ b2/\n"
            "    100 B   17%  … 1 more\n");
  // A hidden node without children is a leaf.
  EXPECT_EQ(render(tree, {4, 1}),
            "    300 B   50%  a/\n"
            "    300 B   50%  └─ a1\n"
            "    300 B   50%  … 2 more\n");
}

TEST(TextTree, EmptyRootUsesOneAsTheBase) {
  ScanTree tree("/r", "r");
  tree.add_child(0, "empty", EntryKind::Folder, 0, 0);
  EXPECT_EQ(render(tree, {1, 20}), "      0 B    0%  empty/\n");
}

}  // namespace
}  // namespace hsc
