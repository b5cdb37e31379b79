// Which files of a folder become nodes, without a disk: a table of folders
// given as lists of file sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/read_folder.h"

namespace hsc {
namespace {

std::vector<std::uint64_t> repeated(std::size_t count, std::uint64_t size) {
  return std::vector<std::uint64_t>(count, size);
}

std::vector<std::uint64_t> joined(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// choose_files reorders the list in place: its first choice.kept elements are the files kept, and
// the rest are summed up as the group.
TEST(FileChoice, LargestAtOrAboveTheThresholdUpToTheLimit) {
  constexpr std::uint64_t T = 32768;
  struct Case {
    std::string label;
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint64_t> kept;  // sizes of the kept files, largest first
    std::uint64_t group_count, group_total;
  };
  std::vector<std::uint64_t> ascending;
  for (std::uint64_t i = 1; i <= 49; ++i) ascending.push_back(T * i);
  // Stopping one short of rend leaves out the first element, T, so this holds 49T down to 2T.
  std::vector<std::uint64_t> all_but_smallest(ascending.rbegin(), ascending.rend() - 1);
  // In the last row 50 files reach the threshold but 48 are kept; the 2 left over join the 5 small
  // ones, giving 7 files and 2 * 3T + 5 * 10 = 6T + 50 bytes. A file of size 0 still counts in the
  // group.
  const Case cases[] = {
      {"no files", {}, {}, 0, 0},
      {"all below the threshold", {T - 1, 1, 0, 4096}, {}, 4, T - 1 + 1 + 4096},
      {"exactly the threshold is kept", {T, T - 1}, {T}, 1, T - 1},
      {"small before large", {10, 5 * T, 20, 3 * T}, {5 * T, 3 * T}, 2, 30},
      {"exactly 48 files", repeated(48, T), repeated(48, T), 0, 0},
      {"49 files: the smallest joins the group", ascending, all_but_smallest, 1, T},
      {"49 ties: one of them joins the group", repeated(49, 2 * T), repeated(48, 2 * T), 1, 2 * T},
      {"ties at the cut", joined(repeated(47, 9 * T), repeated(3, 2 * T)),
       joined(repeated(47, 9 * T), {2 * T}), 2, 4 * T},
      {"over the limit and below the threshold", joined(repeated(50, 3 * T), repeated(5, 10)),
       repeated(48, 3 * T), 7, 6 * T + 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<FolderScratch::File> files;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // The name offset carries the file's index, which lets the check at the end recognise it
      // after reordering.
      files.push_back({i, 1, c.sizes[i]});
      total += c.sizes[i];
    }
    FileChoice choice = choose_files(files, T);
    ASSERT_EQ(files.size(), c.sizes.size());
    std::vector<std::uint64_t> kept;
    for (std::size_t i = 0; i < choice.kept; ++i) kept.push_back(files[i].size);
    // The order among the kept files is not part of the contract, so they are sorted before
    // comparing.
    std::sort(kept.rbegin(), kept.rend());
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(choice.group_count, c.group_count);
    EXPECT_EQ(choice.group_total, c.group_total);
    EXPECT_EQ(choice.total, total);
    // Every file is still in the list once.
    std::vector<std::size_t> names;
    // Sorted, the indices must read 0, 1, 2 and so on; a file overwritten or duplicated by the
    // reordering would break the sequence.
    for (const auto& f : files) names.push_back(f.name_offset);
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], i);
  }
}

}  // namespace
}  // namespace hsc
