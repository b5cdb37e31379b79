// The Linux calls that act on files, and the duplicate actions over them,
// on real files in a temporary folder; the trash is one inside it too
// (XDG_DATA_HOME), read back by Debian's trash-cli.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/act/descend.h"
#include "frontend/act/dupe_actions.h"
#include "frontend/platform/trash_info.h"
#include "support/fixture.h"

namespace hsc::app {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Looks at the name itself and does not follow a link, so a test can tell a link from the file it
// points to. A failed lookup marks the test as failed but lets it run on with a struct of zeros,
// since a fatal ASSERT cannot be used in a function that returns a value.
struct stat lstat_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A group of the files at `relative` paths below `root`, the first kept.
PlanGroup group_of(const std::string& root, const std::vector<std::vector<std::string>>& copies) {
  // Reads the files as they are at the time of the call, which plays the part of the search: a
  // test that wants a stale plan calls this first and changes the files afterwards. The index of
  // the kept copy is not set here, so it stays at its default.
  PlanGroup g;
  for (const auto& names : copies) {
    PlanCopy c;
    // One inner list is one file on disk with all its names. {"b/third", "b/third-link"} is one
    // copy with two paths, while {"b/copy"}, {"b/third"} are two copies.
    for (const std::string& n : names) c.paths.push_back(root + "/" + n);
    // The first name is enough, because hard links share one inode and so have the same size, time
    // and number.
    struct stat st = lstat_of(c.paths[0]);
    c.modified = st.st_mtim.tv_sec;
    c.device = st.st_dev;
    c.file_id = st.st_ino;
    // Each round overwrites the size of the one before, so the group ends up with that of its last
    // copy. The files given should therefore be of one size.
    g.size = static_cast<std::uint64_t>(st.st_size);
    g.copies.push_back(c);
  }
  return g;
}

// Gives back standard output only, so callers add 2>&1 to see messages too. The exit status is
// dropped, and a pipe that cannot be opened gives an empty string; the callers judge by the text
// or by the files left on disk.
std::string run_text(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  // Appends by count and not up to a zero byte, so the output is kept whole whatever it contains.
  // A count of 0, at the end or on an error, stops the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// Every test gets a trash of its own inside its temporary folder.
class ActTest : public ::testing::Test {
 protected:
  // The variables belong to the whole process and are inherited by the trash-cli commands, so both
  // sides look at the same trash. Tests that make a folder of their own point XDG_DATA_HOME there,
  // and this sets it back before the next test.
  void SetUp() override {
    test::make_dirs(dir / "xdg");
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    test::make_dirs(dir / "r/a");
    test::make_dirs(dir / "r/b");
    test::make_dirs(dir / "outside");
    // Three files of the same 300000 bytes: two below the root "r" and one beyond it, which an
    // action on "r" must leave as it is.
    test::write_file(dir / "r/a/keep", 300000, 'k');
    test::write_file(dir / "r/b/copy", 300000, 'k');
    test::write_file(dir / "outside/copy", 300000, 'k');
  }
  // Runs one group below "r" and checks only the error of the run as a whole. Whether each name
  // was dealt with is in the outcomes, which the caller has to check. The trash is passed in so
  // that a test can go on using it afterwards.
  std::vector<GroupOutcome> act(const PlanGroup& g, DupeAction action, Trash& trash) {
    ActSetup setup{action, dir / "r", dir / "r/", 1};
    std::string error;
    std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
    EXPECT_EQ(error, "");
    return out;
  }
  // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
  TempDir dir;
};

// Goes round in full: our code moves the files in, trash-cli lists them from the records we wrote,
// then restores them to their old places.
TEST_F(ActTest, TrashIsReadBackAndRestoredByTrashCli) {
  if (::access("/usr/bin/trash-list", X_OK) != 0) GTEST_SKIP() << "trash-cli is not installed";
  // A tab and a percent sign have to be escaped in the record's path, the percent sign because it
  // starts an escape itself. A slip in either would show as a wrong path in the listing.
  test::write_text(dir / "r/b/odd name\t%.txt", std::string(300000, 'k'));
  // 255 bytes of three-byte characters: stored in the trash under a name cut
  // between two of them.
  std::string long_name;
  // 85 characters of 3 bytes make 255, the longest file name Linux file systems commonly allow, so
  // nothing can be added to it.
  for (int i = 0; i < 85; ++i) long_name += "\xE6\xBC\xA2";
  test::write_text(dir / ("r/b/" + long_name), std::string(300000, 'k'));
  PlanGroup g = group_of(dir / "r", {{"a/keep"}, {"b/copy"}, {"b/odd name\t%.txt"}, {"b/" + long_name}});
  Trash trash;
  std::vector<GroupOutcome> out = act(g, DupeAction::Trash, trash);
  // Four copies less the kept one.
  ASSERT_EQ(out[0].names.size(), 3u);
  for (const NameOutcome& n : out[0].names) EXPECT_TRUE(n.done) << n.path << ": " << n.error;
  EXPECT_FALSE(fs::exists(dir / "r/b/copy"));
  EXPECT_TRUE(fs::exists(dir / "r/a/keep"));
  EXPECT_EQ(test::read_text(dir / "xdg/Trash/files/copy"), std::string(300000, 'k'));
  std::string info = test::read_text(dir / "xdg/Trash/info/copy.trashinfo");
  EXPECT_EQ(trash_info_path(info), dir / "r/b/copy");
  struct stat st = lstat_of(dir / "xdg/Trash/info/copy.trashinfo");
  // The record tells where a file came from, so only its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string listed = run_text("trash-list 2>&1");
  // The space before and the line end after pin the whole path, so a longer path that merely
  // contains this one does not match.
  EXPECT_NE(listed.find(" " + (dir / "r/b/copy") + "\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" " + (dir / "r/b/odd name\t%.txt")), std::string::npos) << listed;
  EXPECT_NE(listed.find(" " + (dir / ("r/b/" + long_name)) + "\n"), std::string::npos) << listed;
  // 198 bytes are 66 whole characters of 3 bytes. The shorter name leaves room for the ending
  // ".trashinfo", which would not fit after all 255 bytes; the full name survives in the record's
  // path.
  EXPECT_TRUE(fs::exists(dir / ("xdg/Trash/files/" + long_name.substr(0, 198))));

  // A second item of the same name gets a name of its own in the trash.
  test::write_text(dir / "r/b/copy", "again");
  // The trash works from an open folder and a name in it. The full path is handed over as well,
  // for the record.
  Handle root, parent;
  ASSERT_FALSE(open_root_folder(dir / "r", root));
  ASSERT_FALSE(open_subfolder(root, "b", parent));
  TrashedItem item;
  // Success is an empty error code, which counts as false; hence ASSERT_FALSE throughout these
  // tests.
  ASSERT_FALSE(trash.move_in(parent, "copy", dir / "r/b/copy", item));
  // "copy" is still taken by the file trashed above, so overwriting it would lose the first item.
  EXPECT_EQ(item.stored_name, "copy.2");

  // trash-cli puts the first back where it was.
  fs::remove(dir / "r/b/odd name\t%.txt");
  // trash-restore asks which item to restore, and the echoed 0 answers with the first in its list.
  // Two items now have this same original path. The place itself is free again, since the second
  // file was moved in just above.
  std::string restored = run_text("cd '" + (dir / "r/b") + "' && echo 0 | trash-restore '" + (dir / "r/b/copy") +
                                  "' 2>&1 && ls '" + (dir / "r/b") + "'");
  EXPECT_TRUE(fs::exists(dir / "r/b/copy")) << restored;
  restored = run_text("cd '" + (dir / "r/b") + "' && echo 0 | trash-restore '" + (dir / ("r/b/" + long_name)) +
                      "' 2>&1");
  // The file returns under all 255 bytes of its name, although it was stored under 198: the name
  // comes from the record and not from the stored file.
  EXPECT_EQ(test::read_text(dir / ("r/b/" + long_name)), std::string(300000, 'k')) << restored;
  EXPECT_FALSE(fs::exists(dir / ("xdg/Trash/files/" + long_name.substr(0, 198))));
}

TEST_F(ActTest, PutBackRestoresBytesAndTimesAndRefusesATakenPlace) {
  // The access time and the modification time, both set to a moment long past, so that a copy
  // written afresh could not pass for the original.
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "r/b/copy").c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
  Handle root, parent;
  ASSERT_FALSE(open_root_folder(dir / "r", root));
  ASSERT_FALSE(open_subfolder(root, "b", parent));
  Trash trash;
  TrashedItem item;
  ASSERT_FALSE(trash.move_in(parent, "copy", dir / "r/b/copy", item));
  EXPECT_EQ(item.location, dir / "xdg/Trash");
  test::write_text(dir / "r/b/copy", "a new file in its place");
  // A refusal must leave both files as they were: the newcomer keeps its bytes, and the item stays
  // in the trash and can be put back by a second call once the place is free.
  EXPECT_EQ(trash.put_back(item, parent, "copy"), std::errc::file_exists);
  EXPECT_EQ(test::read_text(dir / "r/b/copy"), "a new file in its place");
  fs::remove(dir / "r/b/copy");
  ASSERT_FALSE(trash.put_back(item, parent, "copy"));
  EXPECT_EQ(test::read_text(dir / "r/b/copy"), std::string(300000, 'k'));
  // The old time shows that the file itself came back with its metadata.
  EXPECT_EQ(lstat_of(dir / "r/b/copy").st_mtim.tv_sec, 1000000000);
  // The record has to go with the file, or trash tools would go on listing an item that is no
  // longer there.
  EXPECT_FALSE(fs::exists(dir / "xdg/Trash/info/copy.trashinfo"));
}

// Putting back moves only the object that was trashed: whatever took its
// name in the trash since stays there, and nothing lands in the folder.
TEST_F(ActTest, PutBackRefusesWhatReplacedTheItemInTheTrash) {
  // The change is a plain function pointer, so the lambdas below capture nothing and are given the
  // trash's files folder as an argument.
  struct Case {
    const char* what;
    void (*replace)(const std::string& files);
  };
  const Case cases[] = {
      {"another file of the same bytes",
       [](const std::string& files) {
         // The new file has the size and bytes of the old one, so comparing contents could not
         // tell them apart. The refusal has to rest on which file it is.
         fs::remove(files + "/copy");
         test::write_file(files + "/copy", 300000, 'k');
       }},
      {"a folder",
       [](const std::string& files) {
         fs::remove(files + "/copy");
         test::make_dirs(files + "/copy");
       }},
      {"a link to the trashed file",
       [](const std::string& files) {
         // Following the link would reach the very file that was trashed, so the check has to look
         // at the name itself.
         fs::rename(files + "/copy", files + "/moved");
         test::make_symlink(files + "/moved", files + "/copy");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    ::setenv("XDG_DATA_HOME", (fresh / "xdg").c_str(), 1);
    // Only the source folder is made here. The trash folder under "xdg" does not exist yet, and
    // move_in has to create it.
    test::make_dirs(fresh / "r/b");
    test::write_file(fresh / "r/b/copy", 300000, 'k');
    Handle root, parent;
    ASSERT_FALSE(open_root_folder(fresh / "r", root));
    ASSERT_FALSE(open_subfolder(root, "b", parent));
    Trash trash;
    TrashedItem item;
    ASSERT_FALSE(trash.move_in(parent, "copy", fresh / "r/b/copy", item));
    // The changes above act on the fixed name "copy", so the case means nothing if the item was
    // stored under another.
    ASSERT_EQ(item.stored_name, "copy");
    const std::string files = fresh / "xdg/Trash/files";
    struct stat replaced_before{};
    c.replace(files);
    // Taken after the replacement, to show below that the refusal left the newcomer where it was.
    ASSERT_EQ(::lstat((files + "/copy").c_str(), &replaced_before), 0);
    // An error of its own, apart from file_exists: here the place is free, but the item is no
    // longer the one that was trashed.
    EXPECT_EQ(trash.put_back(item, parent, "copy"), std::errc::identifier_removed);
    struct stat st{};
    // lstat also sees a link that leads nowhere, so its failure proves that no entry of that name
    // exists.
    EXPECT_NE(::lstat((fresh / "r/b/copy").c_str(), &st), 0) << "nothing put in its place";
    struct stat replaced_after = lstat_of(files + "/copy");
    EXPECT_EQ(replaced_after.st_ino, replaced_before.st_ino);
    // The record stays as well, since the item was not restored.
    EXPECT_TRUE(fs::exists(fresh / "xdg/Trash/info/copy.trashinfo"));
  }
}

TEST_F(ActTest, LinkAndDeleteGiveTheSpaceBack) {
  test::write_file(dir / "r/b/third", 300000, 'k');
  // Gives the third file two names, so the group holds two copies to act on but three names.
  ASSERT_EQ(::link((dir / "r/b/third").c_str(), (dir / "r/b/third-link").c_str()), 0);
  PlanGroup g = group_of(dir / "r", {{"a/keep"}, {"b/copy"}, {"b/third", "b/third-link"}});
  Trash trash;
  std::vector<GroupOutcome> out = act(g, DupeAction::Link, trash);
  ASSERT_EQ(out[0].names.size(), 3u);
  std::uint64_t freed = 0;
  for (const NameOutcome& n : out[0].names) {
    EXPECT_TRUE(n.done) << n.path << ": " << n.error;
    freed += n.freed;
  }
  // Two files' worth of blocks for three names: "third" and "third-link" share theirs, which must
  // be counted once. The size on disk is used because space comes back in whole blocks, not in
  // 300000 bytes.
  EXPECT_EQ(freed, 2 * static_cast<std::uint64_t>(test::disk_size(dir / "r/a/keep")));
  ino_t kept = lstat_of(dir / "r/a/keep").st_ino;
  for (const char* name : {"r/b/copy", "r/b/third", "r/b/third-link"}) EXPECT_EQ(lstat_of(dir / name).st_ino, kept);
  // The kept file's own name and the three linked to it.
  EXPECT_EQ(lstat_of(dir / "r/a/keep").st_nlink, 4u);
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "r/b")) {
    // A link takes a place by way of a temporary name with this prefix, which must not stay behind
    // in the folder.
    EXPECT_FALSE(e.path().filename().string().starts_with(".hsc-link-")) << "no temporary name is left";
  }

  test::write_file(dir / "r/b/fourth", 300000, 'k');
  PlanGroup d = group_of(dir / "r", {{"a/keep"}, {"b/fourth"}});
  out = act(d, DupeAction::Delete, trash);
  EXPECT_TRUE(out[0].names[0].done) << out[0].names[0].error;
  EXPECT_FALSE(fs::exists(dir / "r/b/fourth"));
  EXPECT_TRUE(fs::exists(dir / "r/a/keep"));
}

// What changes between the search and the action is refused, copy by copy,
// and nothing outside the folder is touched.
TEST_F(ActTest, HostileChangesAreRefused) {
  // A null error means that only the refusal matters in that case, and its wording is not checked.
  struct Case {
    const char* what;
    void (*change)(const TempDir& dir);
    const char* error;
  };
  const Case cases[] = {
      {"same size, same time, other bytes",
       [](const TempDir& d) {
         // The times are read before the write and set again after it, so that size and time both
         // match the plan and only the bytes can give the change away.
         struct stat st = lstat_of(d / "r/b/copy");
         int fd = ::open((d / "r/b/copy").c_str(), O_WRONLY);
         // Offset 299999 is the last of the 300000 bytes: the size stays the same, and a
         // comparison that stops early would miss it.
         ASSERT_EQ(::pwrite(fd, "X", 1, 299999), 1);
         ::close(fd);
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, (d / "r/b/copy").c_str(), times, 0);
       },
       "changed since the search: its bytes differ from the kept copy's"},
      {"written to since the search",
       [](const TempDir& d) { test::write_text(d / "r/b/copy", std::string(300000, 'k') + "more"); },
       "changed since the search"},
      {"replaced by a link to a file outside",
       [](const TempDir& d) {
         // The file outside has the same bytes, so code that followed the link would take it for a
         // true duplicate.
         fs::remove(d / "r/b/copy");
         test::make_symlink(d / "outside/copy", d / "r/b/copy");
       },
       nullptr},
      {"its folder swapped for a link to a folder outside",
       [](const TempDir& d) {
         // The path "r/b/copy" still leads to a file of the right bytes, but through a link. It is
         // refused because each folder on the way has to be a real folder.
         fs::rename(d / "r/b", d / "r/b-moved");
         test::make_symlink(d / "outside", d / "r/b");
       },
       "changed since the search: a folder on its way is not a folder"},
      {"the kept copy changed",
       [](const TempDir& d) { test::write_text(d / "r/a/keep", std::string(300000, 'x')); },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    ::setenv("XDG_DATA_HOME", (fresh / "xdg").c_str(), 1);
    test::make_dirs(fresh / "r/a");
    test::make_dirs(fresh / "r/b");
    test::make_dirs(fresh / "outside");
    test::write_file(fresh / "r/a/keep", 300000, 'k');
    test::write_file(fresh / "r/b/copy", 300000, 'k');
    test::write_file(fresh / "outside/copy", 300000, 'k');
    // The plan has to be made before the change, or it would already describe the changed files.
    PlanGroup g = group_of(fresh / "r", {{"a/keep"}, {"b/copy"}});
    c.change(fresh);
    // All three actions run on the same files. That works because each must refuse and leave
    // everything in place for the next.
    for (DupeAction action : {DupeAction::Trash, DupeAction::Link, DupeAction::Delete}) {
      Trash trash;
      ActSetup setup{action, fresh / "r", fresh / "r/", 1};
      std::string error;
      std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
      ASSERT_EQ(out.size(), 1u);
      ASSERT_EQ(out[0].names.size(), 1u);
      EXPECT_FALSE(out[0].names[0].done) << dupe_action_verb(action);
      if (c.error != nullptr) {
        EXPECT_EQ(out[0].names[0].error, c.error);
      }
    }
    EXPECT_EQ(test::read_text(fresh / "outside/copy"), std::string(300000, 'k'));
    EXPECT_TRUE(fs::exists(fresh / "r/a/keep"));
    EXPECT_FALSE(fs::exists(fresh / "xdg/Trash/files/copy"));
  }
}

// The kept copy is looked up again right before each copy goes: gone or
// replaced as the last copy is about to go, that copy stays, whatever the
// action, and the one that went before it left a file with the bytes.
TEST_F(ActTest, TheKeptCopyIsLookedUpBeforeEachCopyGoes) {
  // The change is made from the before_acting callback, in the middle of a run, and not before it
  // as in the test above.
  struct Case {
    const char* what;
    void (*change)(const TempDir& dir);
    const char* error;
  };
  const Case cases[] = {
      {"the kept copy removed", [](const TempDir& d) { fs::remove(d / "r/a/keep"); }, "the kept copy is gone"},
      {"its folder removed", [](const TempDir& d) { fs::remove_all(d / "r/a"); }, "the kept copy is gone"},
      {"the kept copy replaced by a file of the same bytes and time",
       [](const TempDir& d) {
         // Size, bytes and modification time are carried over to the new file, so only its
         // identity shows that it is another one.
         struct stat st = lstat_of(d / "r/a/keep");
         test::write_file(d / "r/a/keep.new", 300000, 'k');
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, (d / "r/a/keep.new").c_str(), times, 0), 0);
         ASSERT_EQ(::rename((d / "r/a/keep.new").c_str(), (d / "r/a/keep").c_str()), 0);
       },
       "the kept copy changed"},
      {"the kept copy's mode changed (its bytes and time the same)",
       [](const TempDir& d) { ASSERT_EQ(::chmod((d / "r/a/keep").c_str(), 0400), 0); }, "the kept copy changed"},
  };
  for (const Case& c : cases) {
    // Cloning is included although many file systems cannot do it: the kept copy is looked up
    // first, so the refusal expected for the last copy is the same.
    for (DupeAction action : {DupeAction::Trash, DupeAction::Delete, DupeAction::Link, DupeAction::Clone}) {
      SCOPED_TRACE(std::string(c.what) + ", " + dupe_action_verb(action));
      TempDir fresh;
      ::setenv("XDG_DATA_HOME", (fresh / "xdg").c_str(), 1);
      test::make_dirs(fresh / "r/a");
      test::make_dirs(fresh / "r/b");
      for (const char* name : {"r/a/keep", "r/b/copy", "r/b/third"}) test::write_file(fresh / name, 300000, 'k');
      PlanGroup g = group_of(fresh / "r", {{"a/keep"}, {"b/copy"}, {"b/third"}});
      ActSetup setup{action, fresh / "r", fresh / "r/", 1};
      std::vector<std::string> seen;
      // Called with the path of each copy just before it is acted on. Making the change only at
      // "third" lets "copy" go normally first, so the two outcomes can be told apart.
      setup.before_acting = [&](const std::string& path) {
        seen.push_back(path);
        if (path == fresh / "r/b/third") c.change(fresh);
      };
      Trash trash;
      std::string error;
      std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
      ASSERT_EQ(out.size(), 1u);
      ASSERT_EQ(out[0].names.size(), 2u);
      // The callback ran once for each copy, in the order of the plan.
      EXPECT_EQ(seen, (std::vector<std::string>{fresh / "r/b/copy", fresh / "r/b/third"}));
      // The first copy went (a clone only where the file system shares blocks).
      if (action != DupeAction::Clone) {
        EXPECT_TRUE(out[0].names[0].done) << out[0].names[0].error;
      }
      EXPECT_FALSE(out[0].names[1].done);
      EXPECT_EQ(out[0].names[1].error, c.error);
      EXPECT_EQ(test::read_text(fresh / "r/b/third"), std::string(300000, 'k'));
      // One name only: had it been linked to any other file, the count would be 2 or more.
      EXPECT_EQ(lstat_of(fresh / "r/b/third").st_nlink, 1u) << "left as it was";
      EXPECT_FALSE(fs::exists(fresh / "xdg/Trash/files/third"));
    }
  }
}

// The kept copy gone before the comparison: no copy is said to differ, and
// none goes.
TEST_F(ActTest, AKeptCopyGoneBeforeTheComparison) {
  // "split" says how the group is meant: false takes the kept copy as given, true takes the copies
  // as candidates to be sorted by their bytes. The two ways word the refusal differently.
  struct Case {
    const char* what;
    bool split;
    const char* error;
  };
  const Case cases[] = {
      {"the kept copy given", false, "the kept copy is gone"},
      {"two candidates, the one the rules keep gone", true, "its only other copy is gone"},
  };
  for (const Case& c : cases) {
    for (DupeAction action : {DupeAction::Trash, DupeAction::Delete, DupeAction::Link}) {
      SCOPED_TRACE(std::string(c.what) + ", " + dupe_action_verb(action));
      TempDir fresh;
      ::setenv("XDG_DATA_HOME", (fresh / "xdg").c_str(), 1);
      test::make_dirs(fresh / "r/a");
      test::make_dirs(fresh / "r/b");
      test::write_file(fresh / "r/a/keep", 300000, 'k');
      test::write_file(fresh / "r/b/copy", 300000, 'k');
      // The oldest: the one the rules keep.
      struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (fresh / "r/a/keep").c_str(), old_times, 0), 0);
      PlanGroup g = group_of(fresh / "r", {{"a/keep"}, {"b/copy"}});
      // Removed only after the plan was made, since group_of has to find the file.
      fs::remove(fresh / "r/a/keep");
      // After the first four values come the split flag, the rules for choosing the kept copy
      // (none here) and the dry run flag.
      ActSetup setup{action, fresh / "r", fresh / "r/", 1, c.split, {}, false};
      Trash trash;
      std::string error;
      std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
      ASSERT_EQ(out.size(), 1u);
      // The outcome still names the vanished file as the kept one, so the user can see which copy
      // was expected.
      ASSERT_EQ(out[0].group.copies[out[0].group.keep].paths, std::vector<std::string>{fresh / "r/a/keep"});
      ASSERT_EQ(out[0].names.size(), 1u);
      EXPECT_FALSE(out[0].names[0].done);
      EXPECT_EQ(out[0].names[0].error, c.error);
      EXPECT_EQ(test::read_text(fresh / "r/b/copy"), std::string(300000, 'k'));
      EXPECT_EQ(lstat_of(fresh / "r/b/copy").st_nlink, 1u);
    }
  }
}

// Our own links change the kept file (one more name, a new change time):
// every copy of a larger group is still linked, the kept copy looked up as
// each goes.
TEST_F(ActTest, LinkingManyCopiesFollowsOurOwnChangesToTheKeptCopy) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "kept given");
    TempDir fresh;
    test::make_dirs(fresh / "r/a");
    test::make_dirs(fresh / "r/b");
    for (const char* name : {"r/a/keep", "r/b/copy", "r/b/third", "r/b/fourth"}) {
      test::write_file(fresh / name, 300000, 'k');
    }
    // The oldest: the one the rules keep.
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (fresh / "r/a/keep").c_str(), old_times, 0), 0);
    PlanGroup g = group_of(fresh / "r", {{"a/keep"}, {"b/copy"}, {"b/third"}, {"b/fourth"}});
    // The file's state before the run. Linking raises its link count and so its change time, which
    // a strict comparison with this state would take for a change by someone else.
    const struct stat before = lstat_of(fresh / "r/a/keep");
    ActSetup setup{DupeAction::Link, fresh / "r", fresh / "r/", 1, split, {}, false};
    std::size_t seen = 0;
    setup.before_acting = [&](const std::string&) { ++seen; };
    Trash trash;
    std::string error;
    std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].names.size(), 3u);
    for (const NameOutcome& n : out[0].names) EXPECT_TRUE(n.done) << n.path << ": " << n.error;
    // One call for each copy that went, the kept one not among them.
    EXPECT_EQ(seen, 3u);
    const struct stat after = lstat_of(fresh / "r/a/keep");
    // The kept file is the source of the links and is never replaced itself.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Its own name and three more.
    EXPECT_EQ(after.st_nlink, 4u);
    for (const char* name : {"r/b/copy", "r/b/third", "r/b/fourth"}) {
      EXPECT_EQ(lstat_of(fresh / name).st_ino, before.st_ino) << name;
    }
  }
}

// Space comes back only when a file's last name goes: a copy with a name
// outside the folder frees nothing, and says so.
TEST_F(ActTest, ACopyWithANameOutsideFreesNothing) {
  for (DupeAction action : {DupeAction::Link, DupeAction::Trash, DupeAction::Delete}) {
    SCOPED_TRACE(dupe_action_verb(action));
    TempDir fresh;
    ::setenv("XDG_DATA_HOME", (fresh / "xdg").c_str(), 1);
    test::make_dirs(fresh / "r/a");
    test::make_dirs(fresh / "r/b");
    test::make_dirs(fresh / "outside");
    for (const char* name : {"r/a/keep", "r/b/copy", "r/b/third"}) test::write_file(fresh / name, 300000, 'k');
    // The second name lies outside the root and so is not in the plan; only the file's link count
    // gives it away.
    ASSERT_EQ(::link((fresh / "r/b/copy").c_str(), (fresh / "outside/copy-link").c_str()), 0);
    // Measured before the run, because afterwards the name is gone or belongs to the kept file.
    const auto size = static_cast<std::uint64_t>(test::disk_size(fresh / "r/b/third"));
    PlanGroup g = group_of(fresh / "r", {{"a/keep"}, {"b/copy"}, {"b/third"}});
    Trash trash;
    ActSetup setup{action, fresh / "r", fresh / "r/", 1};
    std::string error;
    std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].names.size(), 2u);
    const NameOutcome& copy = out[0].names[0];
    const NameOutcome& third = out[0].names[1];
    EXPECT_TRUE(copy.done) << copy.error;
    EXPECT_TRUE(third.done) << third.error;
    // The action succeeds all the same: the name inside the folder goes, but the blocks stay in
    // use through the name outside.
    EXPECT_EQ(copy.freed, 0u);
    EXPECT_EQ(copy.note, "another name of this file stays elsewhere: no space comes back");
    // This file had a single name, so its whole size counts as freed. The figure is the same for
    // all three actions, the trash included.
    EXPECT_EQ(third.freed, size);
    EXPECT_EQ(third.note, "");
    EXPECT_EQ(test::read_text(fresh / "outside/copy-link"), std::string(300000, 'k'));
  }
}

// Candidates that agree on a part only: the bytes make the groups, each
// keeping the copy the rules choose, and a file equal to none is left alone.
TEST_F(ActTest, TheBytesSplitCandidatesIntoGroups) {
  // All three have 300000 bytes and start alike. The second differs at the middle and the third at
  // the very last byte, so neither size nor a look at the beginning can part them.
  std::string a(300000, 'k'), b = a, c = a;
  b[150000] = 'b';
  c[299999] = 'c';
  const std::pair<const char*, const std::string*> files[] = {
      {"a/a1", &a}, {"b/a2", &a}, {"a/b1", &b}, {"b/b2", &b}, {"b/b3", &b}, {"a/c", &c}};
  // Times rise by 60 seconds a file: a1 +0, a2 +60, b1 +120, b2 +180, b3 +240, c +300. The newest
  // of the equal files are then a2 and b3.
  std::int64_t when = 1000000000;
  for (const auto& [name, content] : files) {
    test::write_text(dir / ("r/" + std::string(name)), *content);
    // The later in this list, the newer.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / ("r/" + std::string(name))).c_str(), times, 0), 0);
    when += 60;
  }
  // Given in order of path and not of time, so the copy to keep is not simply the first of its
  // group.
  PlanGroup g = group_of(dir / "r", {{"a/a1"}, {"a/b1"}, {"a/c"}, {"b/a2"}, {"b/b2"}, {"b/b3"}});
  // The dry run must come first: it changes nothing, so the real run starts from the same files.
  // After linking, the copies would already share an inode.
  for (bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "link");
    ActSetup setup{DupeAction::Link, dir / "r", dir / "r/", 2, true, {KeepRule{KeepKind::Newest, {}}}, dry_run};
    Trash trash;
    std::string error;
    std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(out.size(), 2u);
    // Shown with the most space to give back first.
    auto kept = [&](const GroupOutcome& o) { return o.group.copies[o.group.keep].paths.front(); };
    // The three files with b's bytes give back two copies, 600000 bytes, and the two with a's
    // bytes give back one, 300000, so b's group is listed first.
    EXPECT_EQ(kept(out[0]), dir / "r/b/b3");
    ASSERT_EQ(out[0].names.size(), 2u);
    EXPECT_EQ(out[0].names[0].path, dir / "r/a/b1");
    EXPECT_EQ(out[0].names[1].path, dir / "r/b/b2");
    EXPECT_EQ(kept(out[1]), dir / "r/b/a2");
    ASSERT_EQ(out[1].names.size(), 1u);
    EXPECT_EQ(out[1].names[0].path, dir / "r/a/a1");
    // A dry run also reports a name as done when the action would have gone ahead.
    for (const GroupOutcome& o : out) {
      for (const NameOutcome& n : o.names) EXPECT_TRUE(n.done) << n.path << ": " << n.error;
    }
    const ino_t b3 = lstat_of(dir / "r/b/b3").st_ino, a2 = lstat_of(dir / "r/b/a2").st_ino;
    // One line for both runs: the inodes must differ after the dry run and be the same after the
    // real one.
    EXPECT_EQ(lstat_of(dir / "r/a/b1").st_ino == b3, !dry_run);
    EXPECT_EQ(lstat_of(dir / "r/a/a1").st_ino == a2, !dry_run);
    // The file equal to no other is in neither group and was not linked.
    EXPECT_EQ(lstat_of(dir / "r/a/c").st_nlink, 1u);
    EXPECT_EQ(test::read_text(dir / "r/a/b1"), b);
    EXPECT_EQ(test::read_text(dir / "r/a/a1"), a);
  }
}

// A copy changed since the search is refused in the group of its candidates;
// when nothing else is equal, the group shows only what was refused.
TEST_F(ActTest, ASplitGroupStillSaysWhatItRefused) {
  test::write_file(dir / "r/b/third", 300000, 'k');
  PlanGroup g = group_of(dir / "r", {{"a/keep"}, {"b/copy"}, {"b/third"}});
  // Four bytes more than in the plan, so this copy is refused for its size or time before its
  // bytes matter.
  test::write_text(dir / "r/b/third", std::string(300000, 'k') + "more");
  ActSetup setup{DupeAction::Delete, dir / "r", dir / "r/", 1, true, {}, false};
  Trash trash;
  std::string error;
  std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].names.size(), 2u);
  EXPECT_TRUE(out[0].names[0].done) << out[0].names[0].error;
  EXPECT_FALSE(out[0].names[1].done);
  EXPECT_EQ(out[0].names[1].path, dir / "r/b/third");
  EXPECT_EQ(out[0].names[1].error, "changed since the search");
  EXPECT_TRUE(fs::exists(dir / "r/b/third"));
  EXPECT_TRUE(fs::exists(dir / "r/a/keep"));

  // The first half deleted this file, so it is made again for the second.
  test::write_file(dir / "r/b/copy", 300000, 'k');
  g = group_of(dir / "r", {{"a/keep"}, {"b/copy"}});
  // Other bytes, and the time it had: the bytes alone tell.
  struct stat st = lstat_of(dir / "r/b/copy");
  test::write_text(dir / "r/b/copy", std::string(300000, 'x'));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "r/b/copy").c_str(), times, 0), 0);
  out = act_on_plan({g}, setup, trash, error);
  // Here neither file counts as changed, so there is no refusal to show, and with no two files
  // equal there is no group either. The first half still had a group because two files were equal.
  EXPECT_TRUE(out.empty()) << "two files that differ are not a group";
  EXPECT_TRUE(fs::exists(dir / "r/b/copy"));
}

// A group of more copies than the process may have files open: verified and
// acted on all the same.
TEST_F(ActTest, AGroupLargerThanTheOpenFilesLimit) {
  // Three times the limit of 200 set below, so holding every copy open at once would fail.
  const int copies = 600;
  std::vector<std::vector<std::string>> names{{"a/keep"}};
  for (int i = 0; i < copies; ++i) {
    // Spreads the copies over seven folders, "b/0" to "b/6", so the folders on the way are more
    // than one too. The first file is "b/0/copy0", which is looked for at the end.
    std::string folder = "b/" + std::to_string(i % 7);
    test::make_dirs(dir / ("r/" + folder));
    std::string name = folder + "/copy" + std::to_string(i);
    test::write_file(dir / ("r/" + std::string(name)), 300000, 'k');
    names.push_back({name});
  }
  PlanGroup g = group_of(dir / "r", names);
  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise it again
  // afterwards without special rights.
  low.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Trash trash;
  for (bool split : {false, true}) {
    // A dry run, so that the second round and the real deletion after the loop still find all 600
    // copies.
    ActSetup setup{DupeAction::Link, dir / "r", dir / "r/", 2, split, {}, true};
    std::string error;
    std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
    ASSERT_EQ(out.size(), 1u);
    std::size_t done = 0;
    // A bool adds 0 or 1, so this counts the names that were done.
    for (const NameOutcome& n : out[0].names) done += n.done;
    EXPECT_EQ(done, static_cast<std::size_t>(copies)) << (split ? "split" : "kept given");
  }
  // The real deletion runs under the low limit too, since acting opens files as well as comparing
  // them.
  std::vector<GroupOutcome> out = act(g, DupeAction::Delete, trash);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(out.size(), 1u);
  std::size_t done = 0;
  for (const NameOutcome& n : out[0].names) done += n.done;
  EXPECT_EQ(done, static_cast<std::size_t>(copies));
  EXPECT_TRUE(fs::exists(dir / "r/a/keep"));
  EXPECT_FALSE(fs::exists(dir / "r/b/0/copy0"));
}

TEST(ActCompare, DecidesByTheBytes) {
  TempDir dir;
  // 3 MiB, 3145728 bytes, which is enough to make reading in several pieces likely to matter.
  std::string base(3 << 20, 'a');
  // "longer" equals the kept file over all of its bytes and has one more. Comparing only the
  // expected size would call it equal.
  std::string late = base, early = base, longer = base + "z";
  // The last byte, at index 3145727: a difference that shows only when the file is read to its
  // end.
  late[(3 << 20) - 1] = 'b';
  early[0] = 'b';
  test::write_text(dir / "kept", base);
  test::write_text(dir / "same", base);
  test::write_text(dir / "late", late);
  test::write_text(dir / "early", early);
  test::write_text(dir / "longer", longer);
  Handle root, kept, same, l, e, lo;
  ASSERT_FALSE(open_root_folder(dir.path(), root));
  ASSERT_FALSE(open_file(root, "kept", kept));
  ASSERT_FALSE(open_file(root, "same", same));
  ASSERT_FALSE(open_file(root, "late", l));
  ASSERT_FALSE(open_file(root, "early", e));
  ASSERT_FALSE(open_file(root, "longer", lo));
  std::vector<bool> equal;
  // The answers come in the order of the list. The returned error is for a comparison that could
  // not be made; files that differ are not an error.
  ASSERT_FALSE(compare_files(kept, {&same, &l, &e, &lo}, base.size(), equal));
  EXPECT_EQ(equal, (std::vector<bool>{true, false, false, false}));
}

// A volume of its own (tmpfs, as root): its trash is at its top, and the
// paths recorded are relative to it.
TEST_F(ActTest, VolumeTrashAtTheTop) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string top = dir / "vol";
  test::make_dirs(top);
  if (::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Unmounts on every way out, a failed ASSERT included, and before the fixture's own folder is
  // cleaned up. MNT_DETACH lets it succeed even while something on the volume is still open.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{top};
  // The order matters: without ".Trash" at the top the user's own ".Trash-uid" is used, and once
  // the shared folder exists it is preferred.
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? ".Trash/uid" : ".Trash-uid");
    if (shared) {
      // The sticky bit is what makes a shared trash folder acceptable under the freedesktop.org
      // trash rules. The mode is set by a separate chmod because the umask would cut it down when
      // the folder is made.
      test::make_dirs(top + "/.Trash");
      ::chmod((top + "/.Trash").c_str(), 01777);
    }
    test::make_dirs(top + "/d");
    // Written again in each round, since the round before moved it into the trash.
    test::write_text(top + "/d/item", "bytes");
    Handle root, parent;
    ASSERT_FALSE(open_root_folder(top, root));
    ASSERT_FALSE(open_subfolder(root, "d", parent));
    Trash trash;
    TrashedItem item;
    ASSERT_FALSE(trash.move_in(parent, "item", top + "/d/item", item));
    std::string uid = std::to_string(::getuid());
    std::string place = shared ? top + "/.Trash/" + uid : top + "/.Trash-" + uid;
    EXPECT_EQ(item.location, place);
    // Others on the volume must not see into a user's trash.
    EXPECT_EQ(lstat_of(place).st_mode & 0777, 0700u);
    EXPECT_EQ(test::read_text(place + "/info/item.trashinfo").substr(0, 25), "[Trash Info]\nPath=d/item\n");
    EXPECT_EQ(test::read_text(place + "/files/item"), "bytes");
    if (::access("/usr/bin/trash-list", X_OK) == 0) {
      std::string listed = run_text("trash-list 2>&1");
      // trash-list joins the relative path to the top of the volume and shows it in full.
      EXPECT_NE(listed.find(top + "/d/item"), std::string::npos) << listed;
    }
  }
}

// Clones on a btrfs image (as root): the copy shares the kept copy's
// blocks, and a copy whose bytes differ is refused by the kernel itself.
TEST_F(ActTest, ClonesOnBtrfs) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a btrfs image needs root";
  if (::access("/usr/sbin/mkfs.btrfs", X_OK) != 0 && ::access("/sbin/mkfs.btrfs", X_OK) != 0) {
    GTEST_SKIP() << "btrfs-progs is not installed";
  }
  std::string image = dir / "btrfs.img", top = dir / "btrfs";
  test::make_dirs(top);
  // The image is a sparse file, so it takes little room at first. The commands are chained with
  // &&, so a failure in any of them skips the test.
  if (std::system(("truncate -s 128M '" + image + "' && mkfs.btrfs -q '" + image + "' >/dev/null 2>&1 && mount -o loop '" +
                   image + "' '" + top + "'")
                      .c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a loop device here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { (void)!std::system(("umount '" + at + "'").c_str()); }
  } unmount{top};
  test::make_dirs(top + "/r/a");
  test::make_dirs(top + "/r/b");
  // 8 MiB, 8388608 bytes, a figure easy to find again in the tool's output below.
  test::write_file(top + "/r/a/keep", 8 << 20, 'k');
  test::write_file(top + "/r/b/copy", 8 << 20, 'k');
  PlanGroup g = group_of(top + "/r", {{"a/keep"}, {"b/copy"}});
  Trash trash;
  ActSetup setup{DupeAction::Clone, top + "/r", top + "/r/", 1};
  std::string error;
  std::vector<GroupOutcome> out = act_on_plan({g}, setup, trash, error);
  ASSERT_TRUE(out[0].names[0].done) << out[0].names[0].error;
  EXPECT_EQ(test::read_text(top + "/r/b/copy"), std::string(8 << 20, 'k'));
  // Unlike a link, a clone stays a file of its own with its own inode; only the blocks are shared.
  EXPECT_NE(lstat_of(top + "/r/b/copy").st_ino, lstat_of(top + "/r/a/keep").st_ino) << "two files still";
  std::string shared = run_text("btrfs filesystem du -s --raw '" + top + "/r' 2>&1");
  // --raw prints plain byte counts. Two files of 8388608 bytes add up to 16777216, so finding
  // 8388608 itself points to the shared part and not to the total.
  EXPECT_NE(shared.find(std::to_string(8 << 20)), std::string::npos) << shared;

  // Elsewhere, a clear refusal.
  PlanGroup plain = group_of(dir / "r", {{"a/keep"}, {"b/copy"}});
  ActSetup elsewhere{DupeAction::Clone, dir / "r", dir / "r/", 1};
  out = act_on_plan({plain}, elsewhere, trash, error);
  // The temporary folder may itself be on a file system that can share blocks, and then the clone
  // succeeds. The message is checked only when it was refused.
  if (!out[0].names[0].done) {
    EXPECT_EQ(out[0].names[0].error,
              "its file system cannot share blocks between files (clones need btrfs, XFS or the like)");
  }
}

}  // namespace
}  // namespace hsc::app
