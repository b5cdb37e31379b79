// A small in-memory scan tree for the view and output tests: a root of
// 8,701,234,567 bytes in 4,649 files.
#pragma once

#include "tree/scan_tree.h"

namespace hsc::test {

// Videos (clips: a.mp4, b.mp4; movies: x.mkv), Photos (2023, 2022, 2021), a
// group of 1,523 small files, and a denied, empty System Volume Information.
inline void fill_example_tree(ScanTree& tree) {
  auto dir = [&](std::uint32_t parent, const char* name, std::int64_t size, std::uint32_t files) {
    std::uint32_t node = tree.add_child(parent, name, EntryKind::Folder, size, files);
    tree.set_flags(node, FLAG_LISTED);
    return node;
  };
  std::uint32_t svi = dir(0, "System Volume Information", 0, 0);
  tree.set_flags(svi, FLAG_DENIED);
  std::uint32_t small = tree.add_child(0, "\xE2\x80\xA6", EntryKind::SmallFiles, 1'234'567, 1523);
  tree.set_flags(small, FLAG_SMALL_GROUP);
  std::uint32_t photos = dir(0, "Photos", 2'500'000'000, 3123);
  dir(photos, "2021", 100'000'000, 0);
  dir(photos, "2022", 900'000'000, 0);
  dir(photos, "2023", 1'500'000'000, 0);
  std::uint32_t videos = dir(0, "Videos", 6'200'000'000, 3);
  std::uint32_t movies = dir(videos, "movies", 2'200'000'000, 1);
  tree.add_child(movies, "x.mkv", EntryKind::File, 2'200'000'000, 1);
  std::uint32_t clips = dir(videos, "clips", 4'000'000'000, 2);
  tree.add_child(clips, "b.mp4", EntryKind::File, 1'000'000'000, 1);
  tree.add_child(clips, "a.mp4", EntryKind::File, 3'000'000'000, 1);
  tree.add_totals(0, 8'701'234'567, 4649);
  tree.set_flags(0, FLAG_LISTED);
}

}  // namespace hsc::test
