// Deleting a folder for good: all of it, or nothing unseen, and an exact
// account when it stops part way.
#include "frontend/act/remove_tree.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace hsc::app {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

struct Opened {
  Handle folder;
  EntryFacts facts;
};

Opened open_at(const std::string& path) {
  Opened o;
  EXPECT_FALSE(open_root_folder(path, o.folder)) << path;
  EXPECT_FALSE(handle_facts(o.folder, o.facts));
  return o;
}

std::size_t count_below(const std::string& path) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

const EntryCheck ANYTHING = [](const EntryFacts&) { return std::string(); };

// Three levels and 10,000 entries, deleted whole: every entry read from the
// start of its folder, whatever was deleted before coming back to it.
TEST(RemoveTree, AFolderOfThreeLevelsGoesWhole) {
  TempDir dir;
  std::uint64_t expected_bytes = 0;
  std::size_t entries = 0;
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      std::string folder = dir / ("top/a" + std::to_string(a) + "/b" + std::to_string(b));
      test::make_dirs(folder);
      for (int f = 0; f < 98; ++f) {
        std::string file = folder + "/f" + std::to_string(f);
        test::write_file(file, f % 7 == 0 ? 5000 : 10);
        expected_bytes += static_cast<std::uint64_t>(test::disk_size(file));
      }
    }
  }
  // Files beside folders at each level, so that a folder is left and
  // come back to in the middle of its listing.
  for (int a = 0; a < 10; ++a) test::write_file(dir / ("top/a" + std::to_string(a) + "/z"), 10);
  test::write_file(dir / "top/z", 10);
  for (const char* name : {"top/z", "top/a0/z", "top/a1/z", "top/a2/z", "top/a3/z", "top/a4/z", "top/a5/z",
                           "top/a6/z", "top/a7/z", "top/a8/z", "top/a9/z"}) {
    expected_bytes += static_cast<std::uint64_t>(test::disk_size(dir / name));
  }
  entries = count_below(dir / "top");
  ASSERT_EQ(entries, 10u + 100u + 9800u + 11u);

  Opened parent = open_at(dir.path());
  std::size_t told = 0;
  RemoveResult r = remove_tree(parent.folder, "top", parent.facts.device, ANYTHING,
                               [&](const std::vector<std::string>&, const EntryFacts&) { ++told; });
  EXPECT_TRUE(r.whole) << r.where << ": " << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.items, entries + 1);
  EXPECT_EQ(told, entries + 1);
  EXPECT_EQ(r.bytes, expected_bytes);
  EXPECT_FALSE(fs::exists(dir / "top"));
}

// One entry deep inside that may not go: nothing at all goes, and the
// answer names it.
TEST(RemoveTree, NothingGoesWhenOneEntryMayNot) {
  TempDir dir;
  test::make_dirs(dir / "top/a/b");
  test::make_dirs(dir / "top/c");
  test::write_file(dir / "top/one", 10);
  test::write_file(dir / "top/a/two", 10);
  test::write_file(dir / "top/a/b/new", 10);
  test::write_file(dir / "top/c/three", 10);
  struct stat st{};
  ASSERT_EQ(::lstat((dir / "top/a/b/new").c_str(), &st), 0);
  const std::uint64_t refused = st.st_ino;
  Opened parent = open_at(dir.path());
  RemoveResult r = remove_tree(parent.folder, "top", parent.facts.device, [&](const EntryFacts& f) {
    return f.file_id == refused ? std::string("changed since the scan") : std::string();
  });
  EXPECT_FALSE(r.whole);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, "changed since the scan");
  EXPECT_EQ(r.where, "a/b/new");
  EXPECT_EQ(r.items, 0u);
  EXPECT_EQ(count_below(dir / "top"), 7u) << "nothing was deleted";
}

// Something new comes into a folder after it was checked: the deletion
// stops there, says exactly what went, and leaves the new entry and every
// folder that holds it.
TEST(RemoveTree, AnEntryThatComesMeanwhileStopsItAndWhatWentIsTold) {
  TempDir dir;
  test::make_dirs(dir / "top/a");
  test::write_file(dir / "top/a/one", 10);
  test::write_file(dir / "top/a/two", 10);
  test::write_file(dir / "top/z", 10);
  struct stat st{};
  ASSERT_EQ(::lstat((dir / "top/a/one").c_str(), &st), 0);
  const std::uint64_t one = st.st_ino;
  ASSERT_EQ(::lstat((dir / "top/a/two").c_str(), &st), 0);
  const std::uint64_t two = st.st_ino;
  Opened parent = open_at(dir.path());
  int files_of_a = 0;
  std::vector<std::string> told;
  // The first pass checks a's two files; when the second pass checks the
  // first of them, a/ was read again already: a new file comes into it.
  RemoveResult r = remove_tree(
      parent.folder, "top", parent.facts.device,
      [&](const EntryFacts& f) {
        if ((f.file_id == one || f.file_id == two) && ++files_of_a == 3) test::write_file(dir / "top/a/late", 10);
        return std::string();
      },
      [&](const std::vector<std::string>& below, const EntryFacts&) {
        std::string path;
        for (const std::string& n : below) path += (path.empty() ? "" : "/") + n;
        told.push_back(path);
      });
  ASSERT_EQ(files_of_a, 4) << "each checked once in each pass";
  EXPECT_FALSE(r.whole);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.error, "something new is inside it");
  EXPECT_EQ(r.where, "a");
  EXPECT_EQ(r.items, told.size());
  EXPECT_TRUE(fs::exists(dir / "top/a/late"));
  EXPECT_FALSE(fs::exists(dir / "top/a/one"));
  EXPECT_FALSE(fs::exists(dir / "top/a/two"));
  for (const std::string& gone : told) EXPECT_FALSE(fs::exists(dir / ("top/" + gone))) << gone;
}

// A chain of folders far deeper than the files the process may open goes
// whole: folders in the middle are closed on the way down and opened again,
// checked, on the way up.
TEST(RemoveTree, AChainDeeperThanTheOpenFilesLimit) {
  TempDir dir;
  test::make_dirs(dir / "top");
  test::make_deep_file(dir / "top", 600, "d", "at the bottom");
  struct rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit low = before;
  low.rlim_cur = 128;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Opened parent = open_at(dir.path());
  RemoveResult r = remove_tree(parent.folder, "top", parent.facts.device, ANYTHING);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_TRUE(r.whole) << r.where.size() << " bytes of path: " << r.error;
  EXPECT_EQ(r.items, 602u);
  EXPECT_FALSE(fs::exists(dir / "top"));
}

// A link inside goes as a link: what it points to stays.
TEST(RemoveTree, ALinkInsideGoesAsALink) {
  TempDir dir;
  test::make_dirs(dir / "top");
  test::make_dirs(dir / "outside");
  test::write_file(dir / "outside/precious", 100);
  test::make_symlink(dir / "outside", dir / "top/to-folder");
  test::make_symlink(dir / "outside/precious", dir / "top/to-file");
  Opened parent = open_at(dir.path());
  RemoveResult r = remove_tree(parent.folder, "top", parent.facts.device, ANYTHING);
  EXPECT_TRUE(r.whole) << r.error;
  EXPECT_FALSE(fs::exists(dir / "top"));
  EXPECT_EQ(test::read_text(dir / "outside/precious"), std::string(100, 'x'));
}

}  // namespace
}  // namespace hsc::app
