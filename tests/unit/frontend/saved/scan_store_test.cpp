#include "frontend/saved/scan_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/platform/store_system.h"

namespace hsc::app {
namespace {

TEST(ScanStore, FileNamesAreSafeAndTellFolderAndTime) {
  // 2024-05-01 14:03:09.123 UTC
  constexpr std::int64_t T = 1714572189123;
  struct Case {
    std::string folder, name;
  } cases[] = {
      {"/home/ann/photos", "home-ann-photos_"},
      {"/", "root_"},
      {"C:\\Users\\Ann", "C-Users-Ann_"},
      {"/tmp/../etc/..", "tmp-..-etc-.._"},
      {"/a/\xff\n*?:<>|\"b", "a-b_"},
      {"/" + std::string(100, 'x'), std::string(40, 'x') + "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string name = scan_file_name(c.folder, T);
    EXPECT_TRUE(name.starts_with(c.name)) << name;
    EXPECT_TRUE(name.ends_with("_20240501-140309.123.json.gz")) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
              std::string::npos)
        << name;
    EXPECT_FALSE(name.starts_with(".")) << name;
  }
  // Folders that make the same words still get names of their own.
  EXPECT_NE(scan_file_name("/a b", T), scan_file_name("/a-b", T));
}

TEST(ScanStore, SelectorsNameAScanByNumberOrTime) {
  std::vector<SavedScan> all(3);
  // The newest first, as listed.
  all[0].name = "c";
  all[0].facts.time = 1714572189;  // 2024-05-01 14:03:09 UTC
  all[1].name = "b";
  all[1].facts.time = 1714568589;  // 2024-05-01 13:03:09
  all[2].name = "a";
  all[2].facts.time = 1714400000;  // 2024-04-29
  // Times as this machine's zone shows them; the three are hours and days
  // apart, so whatever the zone the prefixes below tell them apart.
  std::string newest = local_time_text(all[0].facts.time), middle = local_time_text(all[1].facts.time);
  std::string oldest = local_time_text(all[2].facts.time);
  std::string middle_t = middle.substr(0, 10) + "T" + middle.substr(11, 5);
  struct Case {
    std::string selector;
    std::string name;  // empty: none
  } cases[] = {
      {"1", "c"}, {"3", "a"}, {"0", ""}, {"4", ""}, {"99999999999999", ""},
      {newest.substr(0, 10), "c"}, {middle.substr(0, 13), "b"}, {middle_t, "b"}, {middle, "b"},
      {oldest.substr(0, 10), "a"}, {"2023", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    ASSERT_TRUE(looks_like_selector(c.selector) || c.name.empty());
    std::optional<SavedScan> found = select_saved(all, c.selector);
    EXPECT_EQ(found ? found->name : "", c.name);
  }
  for (std::string path : {"./1", "photos", "/2024-05-01", "2024-05-01.json", ""}) {
    EXPECT_FALSE(looks_like_selector(path)) << path;
  }
}

}  // namespace
}  // namespace hsc::app
