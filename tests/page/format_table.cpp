// Prints what the text tree writes for a table of sizes and shares, one JSON
// object a line, for the page's own formatting to be compared with.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tree/scan_tree.h"
#include "tree/text_tree.h"
#include "tree/view.h"

namespace {

// The percent column of the text tree's line for one child of `size`.
std::string percent_text(std::int64_t size, std::uint64_t total) {
  // Cuts the column out of rendered text, so the result is what the renderer wrote and not a
  // second calculation. It relies on the figure lying in four characters from offset 10, padded
  // with leading spaces; four blanks would make the second substr throw.
  hsc::ScanTree tree("/t", "/t");
  tree.add_child(0, "x", hsc::EntryKind::File, size, 1);
  std::string out;
  hsc::render_text_tree(out, tree, 0, hsc::ViewOptions{1, 0}, total);
  std::string column = out.substr(10, 4);
  return column.substr(column.find_first_not_of(' ')) + "%";
}

}  // namespace

int main() {
  std::vector<std::uint64_t> sizes = {0, 1, 999, 1000, 1049, 1050, 1051, 1149, 1150, 1250, 1350, 4096, 12500, 99949,
                                      99950, 99960, 100000, 100499, 100500, 101500, 999499, 999500, 999999, 1000000,
                                      1250000, 123456789, 1000000000000000000ull,
                                      std::numeric_limits<std::uint64_t>::max(), 9007199254740993ull};
  // A fixed non-zero start makes the xorshift steps below give the same table on each run; zero
  // would stay zero for ever.
  std::uint64_t seed = 88172645463325252ull;
  for (int i = 0; i < 3000; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    // Cycles through 1 to 19 digits, so limit reaches at most 10^19, which still fits in 64
    // unsigned bits.
    int digits = 1 + i % 19;
    std::uint64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    sizes.push_back(seed % limit);
    sizes.push_back((seed % 2000) * (limit / 1000 + 1) / 2);  // halves and quarters of units
  }
  for (std::uint64_t size : sizes) {
    std::printf("{\"size\":\"%llu\",\"text\":\"%s\"}\n", static_cast<unsigned long long>(size),
                hsc::format_size(size).c_str());
  }
  std::vector<std::pair<std::int64_t, std::uint64_t>> shares = {
      {0, 1}, {1, 2}, {1, 8}, {3, 8}, {5, 8}, {7, 8}, {1, 200}, {3, 200}, {5, 200}, {1, 3}, {2, 3}, {5, 5},
      {123, 1000}, {1245, 1000}, {999, 1000}, {1, 1000000}, {8500, 10000}, {9950, 10000}};
  for (int i = 0; i < 2000; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    std::uint64_t total = 1 + seed % 100000000000ull;
    // The added 1 keeps total above zero, and the modulo by total + 1 lets the size be anything
    // from 0 to the whole total.
    shares.emplace_back(static_cast<std::int64_t>((seed >> 20) % (total + 1)), total);
    // Steps of half a percent: a remainder of 3 with a total of 1000 gives 15, which is 1.5 %.
    shares.emplace_back(static_cast<std::int64_t>((seed % 200) * total / 200), total);  // ties
  }
  for (auto [size, total] : shares) {
    std::printf("{\"share\":[%lld,%llu],\"text\":\"%s\"}\n", static_cast<long long>(size),
                static_cast<unsigned long long>(total), percent_text(size, total).c_str());
  }
  for (unsigned long long count : {0ull, 999ull, 1000ull, 12345ull, 1234567ull, 4294967295ull}) {
    std::printf("{\"count\":%llu,\"text\":\"%s\"}\n", count, hsc::format_count(count).c_str());
  }
}
