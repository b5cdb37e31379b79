/*
 * Checks how a volume's total and free space become a used amount and a size threshold for small
 * files, and how space the scan did not find is added to the tree. The inputs are fixed numbers
 * and hand-built trees, so the results do not depend on the machine's disks. The measure made in
 * the first step is what the second compares with the root's size.
 */
#include "scan/volume.h"

#include <gtest/gtest.h>

namespace hsc {
namespace {

TEST(Volume, ThresholdFollowsTheUsedSpace) {
  // The threshold is the used space divided by 4,000,000, rounded down and held between 16,384 and
  // 1,048,576: 65,540,000,000 gives 16,385, and one byte less gives 16,384.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 16384},
      {20'000'000'000, 16384},
      {65'539'999'999, 16384},
      {65'540'000'000, 16385},
      {400'000'000'000, 100000},
      {4'194'307'999'999, 1048576},
      {4'194'308'000'000, 1048576},
      {10'000'000'000'000, 1048576},
  };
  for (const auto& [used, threshold] : cases) {
    SCOPED_TRACE(used);
    EXPECT_EQ(small_threshold_for(used), threshold);
  }
}

TEST(Volume, OnlyARootWithKnownSpaceIsAccounted) {
  platform::VolumeSpace space{500'000'000'000, 100'000'000'000};
  VolumeMeasure root = volume_measure_from(true, space);
  EXPECT_TRUE(root.accounted);
  EXPECT_EQ(root.used, 400'000'000'000u);
  EXPECT_EQ(root.small_threshold, 100000u);

  VolumeMeasure folder = volume_measure_from(false, space);
  EXPECT_FALSE(folder.accounted);
  EXPECT_EQ(folder.small_threshold, 32768u);

  VolumeMeasure failed = volume_measure_from(true, std::nullopt);
  EXPECT_FALSE(failed.accounted);
  EXPECT_EQ(failed.small_threshold, 32768u);

  VolumeMeasure more_free_than_total = volume_measure_from(true, platform::VolumeSpace{10, 20});
  // The subtraction stops at zero; unsigned numbers would otherwise wrap round to a huge used
  // amount.
  EXPECT_EQ(more_free_than_total.used, 0u);
}

TEST(Volume, HiddenSpaceMakesUpTheDifference) {
  SharedTree shared("/", "/");
  ScanTree& tree = shared.tree;
  std::uint32_t data = tree.add_child(0, "data", EntryKind::Folder, 350'000'000'000, 0);
  // add_child leaves the parent's totals alone, so the root is raised separately. The gap is then
  // 400 - 350 = 50 billion bytes.
  tree.add_totals(0, 350'000'000'000, 7);
  add_hidden_space(VolumeMeasure{true, 400'000'000'000, 100000}, shared);
  ASSERT_EQ(tree.node_count(), 4u);
  std::uint32_t hidden = tree.node(0).first_child;
  EXPECT_NE(hidden, data);
  EXPECT_EQ(tree.name(hidden), "Hidden space");
  EXPECT_EQ(tree.node(hidden).kind, EntryKind::Hidden);
  EXPECT_EQ(tree.node(hidden).size, 50'000'000'000);
  std::uint32_t unreadable = tree.node(hidden).first_child;
  EXPECT_EQ(tree.name(unreadable), "Unreadable folders and file system data");
  EXPECT_EQ(tree.node(unreadable).size, 50'000'000'000);
  EXPECT_EQ(tree.node(unreadable).flags, 0);
  EXPECT_EQ(tree.node(hidden).flags, 0);
  EXPECT_EQ(tree.node(0).size, 400'000'000'000);
  EXPECT_EQ(tree.node(0).files, 7u);
}

TEST(Volume, NothingHiddenWhenTheScanExplainsAll) {
  // The first measure leaves a gap of 0. The second would leave 4,000, but it is not accounted, so
  // nothing may be added.
  for (VolumeMeasure measure : {VolumeMeasure{true, 1000, 16384}, VolumeMeasure{false, 5000, 32768}}) {
    SharedTree shared("/", "/");
    shared.tree.add_totals(0, 1000, 1);
    add_hidden_space(measure, shared);
    EXPECT_EQ(shared.tree.node_count(), 1u);
    EXPECT_EQ(shared.tree.node(0).size, 1000);
  }
}

}  // namespace
}  // namespace hsc
