// The scanner on fixture trees, checked against what stat says of them.
#include "scan/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scan/read_folder.h"
#include "support/fixture.h"
#include "support/run.h"
#include "work/thread_count.h"

namespace hsc {
namespace {

using test::TempDir;

struct Totals {
  std::int64_t size = 0;
  std::uint32_t files = 0;
};

// What a folder's node must hold: the blocks of everything below it, links
// left out; its own blocks are counted by its parent.
Totals expected_totals(const std::string& path) {
  // A folder that cannot be opened gives zero totals instead of failing the test, so a caller that
  // expects content sees a mismatch in the numbers.
  Totals totals;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return totals;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = path + "/" + name;
    struct stat st;
    // lstat does not follow links, so S_ISLNK can see them here. Following them would count a
    // target twice, and a link to a folder higher up would make the recursion circle.
    if (::lstat(child.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    // st_blocks counts units of 512 bytes whatever the block size of the file system, so a sparse
    // file adds what it occupies and not its length.
    totals.size += static_cast<std::int64_t>(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode)) {
      // The folder's own blocks went in just above, so only what lies below it is added here.
      // Folders never raise the file count.
      Totals below = expected_totals(child);
      totals.size += below.size;
      totals.files += below.files;
    } else {
      // Whatever is neither a link nor a folder counts as one file, the FIFO in the first test
      // included.
      totals.files += 1;
    }
  }
  ::closedir(dir);
  return totals;
}

struct Scanned {
  std::shared_ptr<SharedTree> shared = nullptr;
  ScanProgress progress;
  // Takes no lock, unlike the background test further down: scan() hands the object out only after
  // run_scan has returned.
  const ScanTree& tree() const { return shared->tree; }
};

// Runs the scan to its end before returning. The result lives on the heap because run_scan works
// on its progress by reference, and passing back the pointer leaves that object at the same
// address.
std::unique_ptr<Scanned> scan(const std::string& path, std::size_t workers = 4) {
  auto result = std::make_unique<Scanned>();
  result->shared = std::make_shared<SharedTree>(path, path);
  run_scan(path, *result->shared, result->progress, workers);
  return result;
}

// Follows the sibling chain from first_child to NO_NODE and keeps its order, which the comparison
// of batched and single examination depends on.
std::vector<std::uint32_t> children(const ScanTree& tree, std::uint32_t index) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c = tree.node(index).first_child; c != NO_NODE; c = tree.node(c).next_sibling) {
    out.push_back(c);
  }
  return out;
}

// Compares with the name as the tree holds it, which can differ from the bytes on disk. NO_NODE
// stands for absence and must not be used as an index, hence the ASSERT_NE after many of the
// lookups.
std::uint32_t child_named(const ScanTree& tree, std::uint32_t index, std::string_view name) {
  for (std::uint32_t c : children(tree, index)) {
    if (tree.name(c) == name) return c;
  }
  return NO_NODE;
}

// Every folder node equals what stat says of its folder, all the way down.
void expect_matches_disk(const ScanTree& tree, std::uint32_t index, const std::string& path) {
  SCOPED_TRACE(path);
  Totals expected = expected_totals(path);
  const ScanNode& node = tree.node(index);
  // The root has no parent to count its own blocks, so they are left out of its size. Any other
  // folder node holds its own blocks plus those below it.
  std::int64_t own = index == tree.root() ? 0 : test::disk_size(path);
  EXPECT_EQ(node.size, own + expected.size);
  EXPECT_EQ(node.files, expected.files);
  // Compares the whole flag value, so a folder that was also marked denied fails here.
  EXPECT_EQ(node.flags, FLAG_LISTED);
  for (std::uint32_t c : children(tree, index)) {
    // The path for the next level is built from the tree's name, so this works only where that
    // name equals the one on disk. File and group nodes are covered only through the sums of their
    // folder.
    if (tree.node(c).kind == EntryKind::Folder) expect_matches_disk(tree, c, path + "/" + std::string(tree.name(c)));
  }
}

TEST(Scanner, TreeMatchesTheDisk) {
  TempDir dir;
  test::make_dirs(dir / "a/deeper/deepest");
  test::make_dirs(dir / "b");
  test::make_dirs(dir / "empty");
  test::write_file(dir / "a/big", 100000);
  test::write_file(dir / "a/small", 100);
  test::write_file(dir / "a/deeper/deepest/mid", 50000);
  test::write_file(dir / "b/empty-file", 0);
  // A length of 1 GiB with hardly any blocks behind it. It is expected in the small group below,
  // which holds only if files are sorted by the space they occupy.
  test::write_sparse(dir / "b/sparse", 1 << 30);
  test::write_file(dir / "top", 40000);
  test::make_symlink(dir / "a", dir / "link-to-folder");
  // Were this link counted, the group in b would report four files instead of three.
  test::make_symlink(dir / "a/big", dir / "b/link-to-file");
  test::make_symlink("nowhere", dir / "dangling");
  ::mkfifo((dir / "b/fifo").c_str(), 0644);

  auto s = scan(dir.path());
  const ScanTree& tree = s->tree();
  expect_matches_disk(tree, tree.root(), dir.path());
  EXPECT_EQ(child_named(tree, 0, "link-to-folder"), NO_NODE);
  EXPECT_EQ(child_named(tree, 0, "dangling"), NO_NODE);
  // The progress counters are kept apart from the tree, so their final values are compared with
  // the root's totals to catch an entry counted in one place only.
  EXPECT_EQ(s->progress.files.load(), tree.node(0).files);
  EXPECT_EQ(s->progress.bytes.load(), static_cast<std::uint64_t>(tree.node(0).size));
  EXPECT_TRUE(s->progress.finished.is_set());
  EXPECT_EQ(s->progress.volume_used.load(), 0u);

  // Large files stand alone; small ones, empty ones and the FIFO are grouped.
  std::uint32_t a = child_named(tree, 0, "a");
  ASSERT_NE(a, NO_NODE);
  EXPECT_NE(child_named(tree, a, "big"), NO_NODE);
  std::uint32_t group_a = child_named(tree, a, SMALL_GROUP_NAME);
  ASSERT_NE(group_a, NO_NODE);
  // Only "small" belongs here: "mid" lies two folders further down and is grouped, if at all, in
  // its own folder.
  EXPECT_EQ(tree.node(group_a).files, 1u);
  EXPECT_EQ(tree.node(group_a).flags, FLAG_SMALL_GROUP);
  EXPECT_EQ(tree.node(group_a).kind, EntryKind::SmallFiles);
  std::uint32_t b = child_named(tree, 0, "b");
  std::uint32_t group_b = child_named(tree, b, SMALL_GROUP_NAME);
  ASSERT_NE(group_b, NO_NODE);
  EXPECT_EQ(tree.node(group_b).files, 3u);  // empty file, sparse file, FIFO
  // The empty file and the FIFO occupy no blocks, so the sparse file accounts for the whole size
  // of the group.
  EXPECT_EQ(tree.node(group_b).size, test::disk_size(dir / "b/sparse"));
  // A folder without entries gets no group node either, yet it still counts as listed.
  std::uint32_t empty = child_named(tree, 0, "empty");
  EXPECT_EQ(tree.node(empty).first_child, NO_NODE);
  EXPECT_EQ(tree.node(empty).flags, FLAG_LISTED);
}

// Entries are examined in batches through io_uring, or one by one where a
// ring cannot be set up; both must give the tree the disk holds, batches
// that end part way through a listing included.
TEST(Scanner, BatchedAndSingleExaminationAgree) {
  TempDir dir;
  test::make_dirs(dir / "many/sub");
  for (int i = 0; i < 700; ++i) {
    std::string name = "f" + std::to_string(i);
    // The two remainders never meet, since a number that leaves 3 by 100 leaves 3 by 50, not 7.
    // These links dangle, because the name they point to is skipped as a file.
    if (i % 50 == 7) {
      test::make_symlink(name, dir / ("many/link" + std::to_string(i)));
    } else if (i % 100 == 3) {
      test::make_dirs(dir / ("many/d" + std::to_string(i)));
      test::write_file(dir / ("many/d" + std::to_string(i) + "/inner"), 5000 + i);
    } else {
      // The multiplier scatters sizes between 0 and 69,999 bytes over the listing, so single files
      // and grouped ones are mixed: f1 has 977 bytes, f100 has 27,700.
      test::write_file(dir / ("many/" + name), (i * 977) % 70000);
    }
  }
  std::string first;
  for (const char* refused : {"", "1"}) {
    SCOPED_TRACE(*refused ? "one statx each" : "io_uring where the system has it");
    if (*refused) {
      ::setenv("HSC_TEST_NO_IO_URING", refused, 1);
    } else {
      ::unsetenv("HSC_TEST_NO_IO_URING");
    }
    // The variable is cleared as soon as the scan returns, so an assertion that ends the test
    // early cannot leave it set for later tests.
    auto s = scan(dir.path(), 2);
    ::unsetenv("HSC_TEST_NO_IO_URING");
    const ScanTree& tree = s->tree();
    expect_matches_disk(tree, tree.root(), dir.path());
    std::uint32_t many = child_named(tree, 0, "many");
    ASSERT_NE(many, NO_NODE);
    // Of 700 entries 14 are links (7, 57, up to 657). The 7 folders each hold one file, which
    // takes the place of the file their number would have given: 679 + 7 = 686.
    EXPECT_EQ(tree.node(many).files, 700u - 14u);
    // Names and sizes are joined in sibling order, so the second round must match the first in
    // order and grouping too, which the folder totals alone would not show.
    std::string sizes;
    for (std::uint32_t c : children(tree, many)) {
      sizes += std::string(tree.name(c)) + "=" + std::to_string(tree.node(c).size) + " ";
    }
    if (first.empty()) {
      first = sizes;
    } else {
      EXPECT_EQ(sizes, first);
    }
  }
}

TEST(Scanner, AtMost48FilesPerFolderBecomeNodes) {
  TempDir dir;
  // The counts lie just below, at and just above the limit, plus one far beyond it.
  const int counts[] = {47, 48, 49, 300};
  for (int n : counts) {
    std::string folder = dir / ("f" + std::to_string(n));
    test::make_dirs(folder);
    // Distinct sizes, all above the threshold: the smallest ones are cut.
    for (int i = 0; i < n; ++i) test::write_file(folder + "/file" + std::to_string(i), 40000 + 4096 * i);
  }
  auto s = scan(dir.path());
  const ScanTree& tree = s->tree();
  expect_matches_disk(tree, 0, dir.path());
  for (int n : counts) {
    SCOPED_TRACE(n);
    std::string folder = dir / ("f" + std::to_string(n));
    std::uint32_t node = child_named(tree, 0, "f" + std::to_string(n));
    // With 49 files one is cut, with 300 it is 252. Sizes grow with the index, so the files cut
    // are file0 to file(cut - 1).
    int cut = n > 48 ? n - 48 : 0;
    std::int64_t smallest_kept = INT64_MAX;
    std::int64_t cut_size = 0;
    for (int i = 0; i < cut; ++i) cut_size += test::disk_size(folder + "/file" + std::to_string(i));
    int file_nodes = 0;
    for (std::uint32_t c : children(tree, node)) {
      // The group node has its own kind and does not use up one of the 48 places, so a folder of
      // 300 files has 49 children.
      if (tree.node(c).kind == EntryKind::File) {
        ++file_nodes;
        smallest_kept = std::min(smallest_kept, tree.node(c).size);
      }
    }
    EXPECT_EQ(file_nodes, n - cut);
    std::uint32_t group = child_named(tree, node, SMALL_GROUP_NAME);
    if (cut == 0) {
      EXPECT_EQ(group, NO_NODE);
    } else {
      ASSERT_NE(group, NO_NODE);
      EXPECT_EQ(tree.node(group).files, static_cast<std::uint32_t>(cut));
      EXPECT_EQ(tree.node(group).size, cut_size);
      // No kept file may be smaller than the largest one cut. Equality is allowed, as disk sizes
      // are rounded to blocks.
      EXPECT_GE(smallest_kept, test::disk_size(folder + "/file" + std::to_string(cut - 1)));
    }
  }
}

TEST(Scanner, FolderNamedWithInvalidUtf8IsReadUnderItsOwnName) {
  TempDir dir;
  std::string odd = dir / "bad\xFF\xFE-name";
  test::make_dirs(odd);
  test::write_file(odd + "/inside", 40000);
  test::make_dirs(dir / "tab\tand\nnewline");
  auto s = scan(dir.path());
  const ScanTree& tree = s->tree();
  // Each of the two invalid bytes turns into U+FFFD, which is EF BF BD in UTF-8. The folder cannot
  // be opened by this name, so finding "inside" shows that the raw bytes were used for reading.
  std::uint32_t node = child_named(tree, 0, "bad\xEF\xBF\xBD\xEF\xBF\xBD-name");
  ASSERT_NE(node, NO_NODE);
  EXPECT_EQ(tree.node(node).flags, FLAG_LISTED);
  EXPECT_EQ(tree.node(node).files, 1u);
  EXPECT_NE(child_named(tree, node, "inside"), NO_NODE);
  EXPECT_NE(child_named(tree, 0, "tab\tand\nnewline"), NO_NODE);
  // Only the root is compared, because expect_matches_disk would build the folder's path from the
  // replaced name and find nothing there.
  Totals expected = expected_totals(dir.path());
  EXPECT_EQ(tree.node(0).size, expected.size);
  EXPECT_EQ(tree.node(0).files, expected.files);
}

TEST(Scanner, ChainDeeperThanPathMaxIsRead) {
  TempDir dir;
  const std::string name(200, 'd');
  const int levels = 40;  // 8,000 bytes of path, twice PATH_MAX
  test::make_deep_file(dir.path(), levels, name, std::string(50000, 'z'));

  auto s = scan(dir.path());
  const ScanTree& tree = s->tree();
  // The tree is checked by hand here: expected_totals passes whole paths to opendir and lstat,
  // which refuse one longer than PATH_MAX.
  EXPECT_EQ(tree.node(0).files, 1u);
  std::uint32_t node = 0;
  for (int i = 0; i < levels; ++i) {
    node = child_named(tree, node, name);
    ASSERT_NE(node, NO_NODE);
    EXPECT_EQ(tree.node(node).flags, FLAG_LISTED) << "level " << i;
  }
  EXPECT_NE(child_named(tree, node, "bottom"), NO_NODE);

  // The scan opened each level relative to the one above; a folder is also
  // opened by its whole path when no folder above it is held open.
  std::string path = dir.path();
  for (int i = 0; i < levels; ++i) path += "/" + name;
  platform::FolderReader reader;
  // A false result means the folder was opened. The listing then gives "bottom" and ends, so "."
  // and ".." are not handed out as entries.
  ASSERT_FALSE(reader.open(path, false));
  platform::FolderEntry entry;
  ASSERT_TRUE(reader.next(entry));
  EXPECT_EQ(entry.name, "bottom");
  EXPECT_FALSE(reader.next(entry));
}

TEST(Scanner, MountedFileSystemInsideTheTreeIsSkipped) {
  TempDir dir;
  test::make_dirs(dir / "mnt");
  test::write_file(dir / "outside", 40000);
  // Mounting takes privileges that an ordinary test run lacks, so a refusal skips the test instead
  // of failing it.
  if (::mount("none", (dir / "mnt").c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  test::write_file(dir / "mnt/inside", 100000);
  // The scan must run while the tmpfs is mounted. It is unmounted before the checks, so that no
  // outcome of theirs can leave it in place.
  auto s = scan(dir.path());
  ::umount((dir / "mnt").c_str());
  const ScanTree& tree = s->tree();
  // The mount point gets no node at all, not even an empty one, and "inside" is missing from the
  // file count.
  EXPECT_EQ(child_named(tree, 0, "mnt"), NO_NODE);
  EXPECT_EQ(tree.node(0).files, 1u);
}

// The checks run in the child and come back as its exit status: 0 if they hold, 1 if not, 3 if the
// user could not be changed. The group goes first, because setgid is refused once root is given
// up. _Exit runs no destructors, so the child does not destroy the parent's TempDir.
TEST(Scanner, DeniedFolderIsMarkedAndLeftUncounted) {
  if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to run the scan as another user";
  TempDir dir;
  test::make_dirs(dir / "open");
  test::make_dirs(dir / "secret/inner");
  test::write_file(dir / "open/file", 40000);
  test::write_file(dir / "secret/hidden-file", 40000);
  // The denied folder's own blocks still count, as lstat needs no right to read it; only its
  // contents are left out.
  std::int64_t secret_size = test::disk_size(dir / "secret");
  ::chmod((dir / "secret").c_str(), 0);
  // The scan runs in a child that has given up root, which reads anything.
  EXPECT_EXIT(
      {
        if (::setgid(test::NOBODY) != 0 || ::setuid(test::NOBODY) != 0) std::_Exit(3);
        auto s = scan(dir.path());
        const ScanTree& tree = s->tree();
        std::uint32_t secret = child_named(tree, 0, "secret");
        bool ok = secret != NO_NODE && tree.node(secret).flags == (FLAG_LISTED | FLAG_DENIED) &&
                  tree.node(secret).first_child == NO_NODE && tree.node(secret).size == secret_size &&
                  tree.node(0).files == 1 && s->progress.files.load() == 1 &&
                  s->progress.bytes.load() == static_cast<std::uint64_t>(tree.node(0).size);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Scanner, UnreadableRootFinishesDenied) {
  TempDir dir;
  auto s = scan(dir / "does-not-exist");
  // FLAG_LISTED is set even though nothing could be read, so it tells that a folder is done with,
  // not that its listing succeeded.
  EXPECT_EQ(s->tree().node(0).flags, FLAG_LISTED | FLAG_DENIED);
  EXPECT_EQ(s->tree().node_count(), 1u);
  EXPECT_EQ(s->progress.files.load(), 0u);
  EXPECT_EQ(s->progress.bytes.load(), 0u);
  EXPECT_TRUE(s->progress.finished.is_set());
}

TEST(Scanner, OneWorkerReadsLevelByLevel) {
  TempDir dir;
  for (const char* path : {"a/a1/a1x/a1xx", "a/a2", "b/b1/b1x", "c"}) test::make_dirs(dir / path);
  auto s = scan(dir.path(), 0);  // 0 runs one worker
  const ScanTree& tree = s->tree();
  // Children are created when their folder is read, so with folders read in
  // queue order the depth of the parents never falls along the node array.
  std::vector<int> depth(tree.node_count(), 0);
  // A parent has a lower index than its children, so its depth is already filled in. Here the
  // depths run 0, 1, 1, 1, 2, 2, 2, 3, 3, 4; going down one branch first would make them fall.
  for (std::uint32_t i = 1; i < tree.node_count(); ++i) {
    depth[i] = depth[tree.node(i).parent] + 1;
    if (i > 1) {
      EXPECT_GE(depth[i], depth[i - 1]) << tree.name(i);
    }
  }
  EXPECT_EQ(tree.node_count(), 10u);
}

TEST(Scanner, StartScanFinishesInTheBackground) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) {
    test::make_dirs(dir / ("d" + std::to_string(i) + "/sub"));
    test::write_file(dir / ("d" + std::to_string(i) + "/sub/f"), 40000);
  }
  ScanHandle handle = start_scan(dir.path(), "shown name");
  while (!handle.progress->finished.is_set()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Declared after the handle, so the lock is released before the handle lets go of the tree it
  // belongs to.
  std::shared_lock lock(handle.tree->lock);
  const ScanTree& tree = handle.tree->tree;
  EXPECT_EQ(tree.name(0), "shown name");
  EXPECT_EQ(tree.root_path(), dir.path());
  EXPECT_EQ(tree.node(0).files, 20u);
  EXPECT_EQ(handle.progress->files.load(), 20u);
  expect_matches_disk(tree, 0, dir.path());
}

TEST(ScanThreadCount, VariableOrProcessorsClamped) {
  struct Case {
    std::optional<std::string> setting;
    unsigned processors;
    bool remote;
    std::size_t expected;
  };
  // Without a usable setting the processor count is held between 4 and 8. "6 " is refused for its
  // trailing blank and thirty nines for overflow, so both fall back to 4, while the largest 64-bit
  // number still parses and is capped at 256. "0" is passed on as 0, which run_scan treats as one
  // worker.
  const Case cases[] = {
      {"0", 2, false, 0},           {"+6", 2, false, 6},      {"100", 2, false, 100},  {"6 ", 2, false, 4},
      {"-3", 6, false, 6},          {"", 6, false, 6},        {"+", 16, false, 8},     {"four", 1, false, 4},
      {std::string(30, '9'), 2, false, 4},                    {"\xFF", 2, false, 4},   {std::nullopt, 0, false, 4},
      {std::nullopt, 2, false, 4},  {std::nullopt, 6, false, 6}, {std::nullopt, 16, false, 8},
      // Asking for more workers than can ever help gets the most there are.
      {"256", 2, false, 256},       {"257", 2, false, 256},   {"100000000000", 2, false, 256},
      {"18446744073709551615", 2, false, 256},
      // A remote volume gets enough workers to hide its latency, unless the
      // variable says otherwise.
      {std::nullopt, 2, true, REMOTE_THREADS},                {std::nullopt, 0, true, REMOTE_THREADS},
      {"four", 2, true, REMOTE_THREADS},                      {"8", 2, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)") + " / " + std::to_string(c.processors) + (c.remote ? " remote" : ""));
    EXPECT_EQ(thread_count_from(c.setting, c.processors, c.remote), c.expected);
  }
}

TEST(ScanThreadCount, LocalVolumesAreNotRemote) {
  TempDir dir;
  // A path that does not exist must answer false as well, so a failed lookup does not bring the
  // larger number of workers.
  for (const std::string& path : {std::string("/"), dir.path(), dir / "missing", std::string("/proc")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(platform::is_remote_volume(path));
  }
}

}  // namespace
}  // namespace hsc
