/*
 * Checks the list that holds the candidate files of a walk: paths go in escaped, next to their
 * size, device and file id, and come back decoded by index in the order they were added. The list
 * is built with the prefix most paths are expected to share, but paths outside it must survive as
 * well. A path is doubtful when it holds U+FFFD, since the real name can then not be known.
 */
#include "frontend/dupes/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hsc::app {
namespace {

struct Listed {
  const char* escaped;
  std::uint64_t device;
  const char* path;  // as it must come back
  bool doubtful = false;
};

// Gives each entry a size of 100 and a file id of 1000 plus its index, so that a fact returned for
// the wrong entry shows up.
CandidateList list_of(const std::string& prefix, const std::vector<Listed>& names) {
  CandidateList list(prefix);
  std::uint64_t n = 0;
  for (const Listed& l : names) {
    FileRecord record;
    record.path = l.escaped;
    record.size = 100 + n;
    record.device = l.device;
    record.file_id = 1000 + n++;
    EXPECT_TRUE(list.add(record)) << l.escaped;
  }
  return list;
}

TEST(CandidateList, GivesBackEveryPathWithItsFacts) {
  const std::string FFFD = "\xEF\xBF\xBD";
  // Runs of one folder, folders that come back, a device that changes within
  // a folder, paths outside the prefix, escapes and separators of both kinds.
  std::vector<Listed> names = {
      {"/r/a", 1, "/r/a"},
      {"/r/b", 1, "/r/b"},
      {"/r/d/x", 1, "/r/d/x"},
      {"/r/d/y", 2, "/r/d/y"},
      {"/r/d/z", 1, "/r/d/z"},
      {"/r/c", 1, "/r/c"},
      {"/r/d/e/new\\nline", 1, "/r/d/e/new\nline"},
      {"/r/d\\\\e\\tf", 1, "/r/d\\e\tf"},
      {"/other/a", 1, "/other/a"},
      {"/r/", 1, "/r/"},
      {"/r", 1, "/r"},
      {"plain", 1, "plain"},
      {"/r/bad\xEF\xBF\xBDname", 1, "/r/bad\xEF\xBF\xBDname", true},
      {"/r/\xEF\xBF\xBD/x", 3, "/r/\xEF\xBF\xBD/x", true},
      {"/r/e/", 1, "/r/e/"},
  };
  CandidateList list = list_of("/r/", names);
  ASSERT_EQ(list.count(), names.size());
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(list.path(i), names[i].path) << i;
    EXPECT_EQ(list.size(i), 100 + i);
    EXPECT_EQ(list.file_id(i), 1000 + i);
    EXPECT_EQ(list.device(i), names[i].device) << names[i].path;
    EXPECT_EQ(list.doubtful(i), names[i].doubtful) << names[i].path;
  }
  EXPECT_EQ(FFFD.size(), 3u);
}

TEST(CandidateList, ADoubtfulPrefixMakesEveryPathBelowItDoubtful) {
  // The U+FFFD of the first path lies wholly within the prefix, so looking at the rest alone would
  // miss it. The second path does not start with the prefix and must not inherit the doubt. The
  // expected paths are left empty because nothing here reads them.
  CandidateList list = list_of("/\xEF\xBF\xBD/", {{"/\xEF\xBF\xBD/a", 1, ""}, {"/elsewhere", 1, ""}});
  EXPECT_TRUE(list.doubtful(0));
  EXPECT_FALSE(list.doubtful(1));
}

TEST(CandidateList, OrdersWholePathsByBytes) {
  CandidateList list = list_of("/r/", {{"/r/b", 1, ""}, {"/r/a/z", 1, ""}, {"/q", 1, ""}, {"/r/a", 1, ""}});
  std::vector<std::uint32_t> order = {0, 1, 2, 3};
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return list.path_less(a, b); });
  // /q, /r/a, /r/a/z, /r/b: a path comes before the longer ones it begins, and those outside the
  // prefix are sorted among the others.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 3, 1, 0}));
}

TEST(CandidateList, KeepsManyNamesAcrossBlocks) {
  CandidateList list("/r/");
  std::string long_folder(5000, 'f');
  for (std::uint32_t i = 0; i < 20000; ++i) {
    // Seven names in a row share a folder, which makes 2,858 folders of more than 5,000 bytes
    // each, some 14 MB of folder names if each is stored once.
    std::string path = "/r/" + long_folder + std::to_string(i / 7) + "/" + std::to_string(i);
    FileRecord record;
    record.path = path;
    record.size = i;
    ASSERT_TRUE(list.add(record));
  }
  for (std::uint32_t i = 0; i < 20000; i += 997) {
    EXPECT_EQ(list.path(i), "/r/" + long_folder + std::to_string(i / 7) + "/" + std::to_string(i));
    EXPECT_EQ(list.size(i), i);
  }
}

}  // namespace
}  // namespace hsc::app
