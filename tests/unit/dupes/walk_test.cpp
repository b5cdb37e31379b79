/*
 * Runs the folder walk on small trees and checks which files it offers as candidates and what it
 * counts. The helper `walk` collects candidates from several walkers into one map under a mutex,
 * then copies the counters once run_walk has returned. Counts cover all regular files met, while
 * the size limit and the emptiness of a file decide just about candidates. Skipped folders are not
 * entered, so their contents show up in neither.
 */
#include "dupes/walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "support/fixture.h"

namespace hsc {
namespace {

using test::TempDir;

struct WalkResult {
  std::map<std::string, DupeCandidate> candidates;  // by path below the root
  // Totals of the whole walk; `files` and `bytes` include files that are too small to be
  // candidates.
  std::uint64_t files, bytes, unreadable;
};

WalkResult walk(const std::string& root, std::uint64_t min_size, std::size_t walkers = 3) {
  WalkResult result;
  std::mutex mutex;
  CandidateSink sink = [&](DupeCandidate&& c) {
    // The sink may be called by several walkers at once, and the map is not made for that.
    std::lock_guard lock(mutex);
    // Cuts off the root and the '/' after it, so `root` must not end in a slash. The key is a copy
    // made before the candidate is moved away on the next line, since the move may empty its path.
    std::string key = c.path.substr(root.size() + 1);
    result.candidates.emplace(key, std::move(c));
  };
  WalkCounters counters;
  run_walk(root, min_size, walkers, counters, sink);
  // The walk has to be marked finished by the time run_walk returns; the counters are read after
  // that.
  EXPECT_TRUE(counters.finished.is_set());
  result.files = counters.files;
  result.bytes = counters.bytes;
  result.unreadable = counters.unreadable_folders;
  return result;
}

// Names come out in the map's byte order, where '.' sorts before capitals and capitals before
// small letters. The expected lists have to be written in that order.
std::vector<std::string> keys(const WalkResult& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.candidates) out.push_back(k);
  return out;
}

TEST(Walk, SkipRulesAndSizes) {
  TempDir dir;
  std::string root = dir / "root";
  // Five of these eleven folders are entered: Node_Modules, .app, x.pkgs, sub/deeper and big.
  // "node_modules" is compared with its case, while endings such as .APP and .dsym are matched in
  // any case but need a name before them.
  for (const char* folder : {".git", "node_modules", "Node_Modules", "Photos.APP", "Foo.dsym", ".app", "x.pkgs",
                             "__pycache__", "sub/deeper", ".cache", "big"}) {
    test::make_dirs(root + "/" + folder);
    test::write_file(root + "/" + folder + "/inside", 2000);
  }
  test::write_file(root + "/.git-file", 10);
  test::write_file(root + "/x.app", 1000);
  test::write_file(root + "/node_modules2", 999);
  test::write_file(root + "/empty", 0);
  test::write_file(root + "/big/large", 70000);
  test::make_symlink(root + "/big", root + "/link-to-folder");
  test::make_symlink(root + "/big/large", root + "/link-to-file");
  ::mkfifo((root + "/fifo").c_str(), 0644);
  // A file named like a skipped folder is an ordinary file.
  test::write_file(root + "/sub/.git", 1500);

  // Even with a limit of 0 the empty file is no candidate. The links are not followed and, like
  // the fifo, not counted, so big/inside and big/large appear once, under their own folder.
  WalkResult all = walk(root, 0);
  EXPECT_EQ(keys(all), (std::vector<std::string>{".app/inside", ".git-file", "Node_Modules/inside", "big/inside",
                                                 "big/large", "node_modules2", "sub/.git", "sub/deeper/inside",
                                                 "x.app", "x.pkgs/inside"}));
  // Every regular file seen is counted, candidate or not; the empty one too.
  EXPECT_EQ(all.files, 11u);
  // The last term is the "inside" files of the five folders entered; those of the six skipped ones
  // are missing from the sum.
  EXPECT_EQ(all.bytes, 10u + 1000 + 999 + 0 + 70000 + 1500 + 5 * 2000);
  EXPECT_EQ(all.unreadable, 0u);

  // The limit is inclusive: x.app with exactly 1,000 bytes stays and node_modules2 with 999 goes.
  WalkResult thousand = walk(root, 1000);
  EXPECT_EQ(keys(thousand), (std::vector<std::string>{".app/inside", "Node_Modules/inside", "big/inside",
                                                      "big/large", "sub/.git", "sub/deeper/inside", "x.app",
                                                      "x.pkgs/inside"}));
  // Raising the limit changes the candidates but not the counts.
  EXPECT_EQ(thousand.files, all.files);
  // One walker has to finish the tree on its own as well.
  WalkResult standard = walk(root, 65536, 1);
  EXPECT_EQ(keys(standard), (std::vector<std::string>{"big/large"}));

  const DupeCandidate& large = all.candidates.at("big/large");
  struct stat st;
  ASSERT_EQ(::stat((root + "/big/large").c_str(), &st), 0);
  EXPECT_EQ(large.path, root + "/big/large");
  EXPECT_EQ(large.size, 70000u);
  EXPECT_EQ(large.modified, st.st_mtime);
  EXPECT_EQ(large.device, st.st_dev);
  EXPECT_EQ(large.file_id, st.st_ino);
  EXPECT_EQ(large.links, 1u);
}

TEST(Walk, HardLinksAndOldFiles) {
  TempDir dir;
  test::write_file(dir / "a", 5000);
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "b").c_str()), 0);
  test::write_file(dir / "old", 5000);
  // One year before 1970, so the time in seconds is negative; the walk reports it as 0, as checked
  // at the end.
  struct timespec times[2] = {{-86400 * 365, 0}, {-86400 * 365, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old").c_str(), times, 0), 0);
  WalkResult r = walk(dir.path(), 1);
  ASSERT_EQ(r.candidates.size(), 3u);
  // Both names of the file are candidates. The walk does not fold hard links together, but the
  // shared file id and the link count let a later step recognise them.
  EXPECT_EQ(r.candidates.at("a").file_id, r.candidates.at("b").file_id);
  EXPECT_EQ(r.candidates.at("a").links, 2u);
  EXPECT_EQ(r.candidates.at("old").modified, 0);
}

TEST(Walk, UnreadableAndEmptyRoots) {
  TempDir dir;
  WalkResult missing = walk(dir / "missing", 1);
  // A root that cannot be opened is counted as one unreadable folder, and the walk still ends
  // normally. An empty root is no error.
  EXPECT_EQ(missing.unreadable, 1u);
  EXPECT_EQ(missing.files, 0u);
  EXPECT_TRUE(missing.candidates.empty());
  WalkResult empty = walk(dir.path(), 1);
  EXPECT_EQ(empty.unreadable, 0u);
  EXPECT_EQ(empty.files, 0u);
}

TEST(Walk, SkippedFolderNames) {
  // Plain names such as .git have to match in their exact case, while bundle endings match in any
  // case.
  for (const char* name : {".git", ".hg", "$RECYCLE.BIN", "System Volume Information", "A.App", "b.FRAMEWORK",
                           "c.bundle", "d.plugin", "e.kext", "f.appex", "g.xpc", "h.dSYM", "i.xcarchive", "j.pkg"}) {
    EXPECT_TRUE(is_skipped_folder(name)) << name;
  }
  // An ending needs a name before it, so .app and .pkg are ordinary folders, and it has to be the
  // whole ending, so x.apps is one too.
  for (const char* name : {"Node_Modules", ".app", ".GIT", "app", "x.apps", ".pkg"}) {
    EXPECT_FALSE(is_skipped_folder(name)) << name;
  }
}

}  // namespace
}  // namespace hsc
