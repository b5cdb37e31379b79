/*
 * Checks the tree's storage rules by building small trees through add_child, add_totals and
 * set_flags and reading them back by node index. Nodes are addressed by index, with the root at 0,
 * and NO_NODE ends each link. Adding a child changes no ancestor's size or count, so the tests
 * call add_totals separately when a sum has to climb.
 */
#include "tree/scan_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc {
namespace {

// Follows first_child and then next_sibling, so the result is in link order: the most recently
// added child comes first.
std::vector<std::string> child_names(const ScanTree& tree, std::uint32_t index) {
  std::vector<std::string> names;
  for (std::uint32_t c = tree.node(index).first_child; c != NO_NODE; c = tree.node(c).next_sibling) {
    names.emplace_back(tree.name(c));
  }
  return names;
}

TEST(ScanTree, CreatedWithTheRootOnly) {
  ScanTree tree("/data", "data-display");
  ASSERT_EQ(tree.node_count(), 1u);
  const ScanNode& root = tree.node(tree.root());
  EXPECT_EQ(tree.root(), 0u);
  EXPECT_EQ(tree.name(root), "data-display");
  EXPECT_EQ(tree.root_path(), "/data");
  EXPECT_EQ(root.kind, EntryKind::Folder);
  EXPECT_EQ(root.size, 0);
  EXPECT_EQ(root.files, 0u);
  EXPECT_EQ(root.flags, 0);
  EXPECT_EQ(root.parent, NO_NODE);
  EXPECT_EQ(root.first_child, NO_NODE);
  EXPECT_EQ(root.next_sibling, NO_NODE);
}

// X, Y and Z add up to 600 bytes and 8 files, yet the root must stay at 0 and 0, as add_child
// leaves summing to add_totals. A child's index is greater than its parent's, because the parent
// must exist first.
TEST(ScanTree, ChildrenAreLinkedNewestFirstAndLeaveTotalsAlone) {
  ScanTree tree("/r", "r");
  std::uint32_t x = tree.add_child(0, "X", EntryKind::Folder, 100, 0);
  tree.add_child(0, "Y", EntryKind::File, 200, 1);
  tree.add_child(0, "Z", EntryKind::SmallFiles, 300, 7);
  EXPECT_EQ(child_names(tree, 0), (std::vector<std::string>{"Z", "Y", "X"}));
  EXPECT_EQ(tree.node(0).size, 0);
  EXPECT_EQ(tree.node(0).files, 0u);
  EXPECT_EQ(tree.node(x).parent, 0u);
  EXPECT_GT(x, tree.node(x).parent);
}

TEST(ScanTree, TotalsRunUpTheWholeChain) {
  ScanTree tree("/r", "r");
  std::uint32_t a = tree.add_child(0, "a", EntryKind::Folder, 4096, 0);
  std::uint32_t b = tree.add_child(a, "b", EntryKind::Folder, 4096, 0);
  std::uint32_t c = tree.add_child(b, "c", EntryKind::Folder, 4096, 0);
  std::uint32_t side = tree.add_child(0, "side", EntryKind::Folder, 4096, 0);
  // The delta is added to c and to each ancestor: the folders go from 4096 to 4196, while the root
  // started at 0 and ends at 100. The sibling is off the chain and keeps 4096.
  tree.add_totals(c, 100, 2);
  EXPECT_EQ(tree.node(c).size, 4196);
  EXPECT_EQ(tree.node(b).size, 4196);
  EXPECT_EQ(tree.node(a).size, 4196);
  EXPECT_EQ(tree.node(0).size, 100);
  for (std::uint32_t i : {a, b, c, 0u}) EXPECT_EQ(tree.node(i).files, 2u);
  EXPECT_EQ(tree.node(side).size, 4096);
  EXPECT_EQ(tree.node(side).files, 0u);
}

TEST(ScanTree, SizeClampsAtZeroPerNodeAndCountWraps) {
  ScanTree tree("/r", "r");
  std::uint32_t a = tree.add_child(0, "a", EntryKind::Folder, 50, 0xFFFFFFFF);
  tree.add_totals(0, 500, 0);
  // The root gets the full -80, not the -50 that took effect on a; passing on the clamped change
  // would leave 450 instead of 420.
  tree.add_totals(a, -80, 1);
  EXPECT_EQ(tree.node(a).size, 0);    // 50 - 80 clamps
  EXPECT_EQ(tree.node(0).size, 420);  // 500 - 80, computed on its own
  EXPECT_EQ(tree.node(a).files, 0u);  // 0xFFFFFFFF + 1 wraps
  EXPECT_EQ(tree.node(0).files, 1u);
}

TEST(ScanTree, FlagsAccumulate) {
  ScanTree tree("/r", "r");
  std::uint32_t a = tree.add_child(0, "a", EntryKind::Folder, 0, 0);
  tree.set_flags(a, FLAG_LISTED);
  // Setting FLAG_LISTED a second time changes nothing and the new bit joins it, giving 3; flags
  // are merged, not replaced.
  tree.set_flags(a, FLAG_LISTED | FLAG_DENIED);
  EXPECT_EQ(tree.node(a).flags, 3);
  EXPECT_EQ(tree.node(0).flags, 0);
}

TEST(ScanTree, NamesSurviveGrowthAndMayBeLong) {
  // This name and the 70,000-character one below exceed 65,535, so a 16-bit length would cut them
  // short.
  ScanTree tree("/r", std::string(200000, 'r'));
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 200000; ++i) {
    ids.push_back(tree.add_child(0, "name-" + std::to_string(i), EntryKind::File, i, 1));
  }
  std::string long_name(70000, 'L');
  std::uint32_t long_id = tree.add_child(0, long_name, EntryKind::File, 0, 1);
  std::uint32_t empty_id = tree.add_child(0, "", EntryKind::File, 0, 1);
  EXPECT_EQ(tree.name(0).size(), 200000u);
  // Names are read only after all nodes were added, so any that growth had moved or overwritten
  // would show up here. The stride of 997 samples 201 of the 200,000.
  for (int i = 0; i < 200000; i += 997) {
    EXPECT_EQ(tree.name(ids[i]), "name-" + std::to_string(i));
    EXPECT_EQ(tree.node(ids[i]).size, i);
  }
  EXPECT_EQ(tree.name(long_id), long_name);
  EXPECT_EQ(tree.name(empty_id), "");
}

// An empty name must stay empty when it is the first one stored and when another name follows it.
TEST(ScanTree, EmptyNamesFirstAndLater) {
  ScanTree tree("", "");
  std::uint32_t child = tree.add_child(0, "", EntryKind::Folder, 0, 0);
  std::uint32_t named = tree.add_child(0, "x", EntryKind::Folder, 0, 0);
  EXPECT_EQ(tree.name(0), "");
  EXPECT_EQ(tree.name(child), "");
  EXPECT_EQ(tree.name(named), "x");
}

TEST(ScanTree, KindNamesAndLetters) {
  const std::pair<EntryKind, std::string> names[] = {
      {EntryKind::Folder, "dir d"},   {EntryKind::File, "file f"},   {EntryKind::SmallFiles, "small_files s"},
      {EntryKind::Link, "link l"}, {EntryKind::Mount, "mount m"}, {EntryKind::Hidden, "hidden h"}};
  for (const auto& [kind, expected] : names) {
    EXPECT_EQ(std::string(kind_name(kind)) + " " + kind_letter(kind), expected);
  }
}

using ScanTreeDeathTest = ::testing::Test;

// Only index 0 exists, so parent 5 is out of range. EXPECT_EXIT runs the call in a child process
// and needs both exit code 101 and the message on stderr.
TEST(ScanTreeDeathTest, ParentOutsideTheTreeIsFatal) {
  ScanTree tree("/r", "r");
  EXPECT_EXIT(tree.add_child(5, "x", EntryKind::File, 0, 1), ::testing::ExitedWithCode(101),
              "hoardscanner: internal error: scan tree: parent index outside the tree");
}

}  // namespace
}  // namespace hsc
