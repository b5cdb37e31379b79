// hoardscanner-app dupes with an action, on fixture trees: the plan, what
// was done per path, the exit status, and the files afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/run.h"

namespace hsc::test {
namespace {

namespace fs = std::filesystem;

// A tree with two groups: three copies of one content (one of them with a
// second name), two of another; and a file alone.
struct Tree {
  TempDir dir;
  Tree() {
    make_dirs(dir / "r/a");
    make_dirs(dir / "r/b");
    // Lies beside the searched folder, not in it, so what the app stores there cannot turn up
    // among the duplicates.
    make_dirs(dir / "xdg");
    write_file(dir / "r/a/photo", 200000, 'p');
    write_file(dir / "r/b/photo", 200000, 'p');
    write_file(dir / "r/b/photo-2", 200000, 'p');
    // A second name of the same file, not another copy: the plans below count photo-2 and this as
    // one copy with two names.
    EXPECT_EQ(::link((dir / "r/b/photo-2").c_str(), (dir / "r/b/photo-2-link").c_str()), 0);
    write_file(dir / "r/a/note", 5000, 'n');
    write_file(dir / "r/b/note", 5000, 'n');
    // As long as the notes but with other bytes, so a search that went by size alone would put it
    // in their group.
    write_file(dir / "r/a/alone", 5000, 'z');
    // The oldest of each group is in b.
    struct timespec old_times[2] = {{1500000000, 0}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (dir / "r/b/photo").c_str(), old_times, 0);
    ::utimensat(AT_FDCWD, (dir / "r/b/note").c_str(), old_times, 0);
  }
  // Puts "dupes" and the folder before the caller's arguments. Both variables point into the
  // scratch folder, so --trash does not fill the trash of the user who runs the tests.
  RunResult app(std::vector<std::string> args) {
    args.insert(args.begin(), {"dupes", dir / "r"});
    RunOptions options;
    options.program = app_path();
    options.env["XDG_DATA_HOME"] = dir / "xdg";
    options.env["HOME"] = dir.path();
    return run(args, options);
  }
};

TEST(AppAct, DryRunPrintsThePlanAndChangesNothing) {
  if (windows_program()) GTEST_SKIP() << "the tree uses hard links";
  Tree t;
  std::string r = t.dir / "r";
  // No --keep is given, so the oldest copy stays: the ones in b, whose times the constructor set
  // back.
  RunResult plan = t.app({"--link", "--dry-run"});
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.out, "keep " + r + "/b/photo\nlink " + r + "/a/photo\nlink " + r + "/b/photo-2\nlink " + r +
                          "/b/photo-2-link\n\nkeep " + r + "/b/note\nlink " + r + "/a/note\n");
  // The copies are a/photo, photo-2 and a/note; photo-2 has two names, hence 4 names. Bytes count
  // once per copy: 200000 + 200000 + 5000 = 405000, shown in decimal KB.
  EXPECT_EQ(plan.err, "plan: 2 groups, 3 copies to link (4 names), 405 KB; nothing was changed\n");
  EXPECT_EQ(read_text(t.dir / "r/a/photo"), std::string(200000, 'p'));
  // Linked copies would read the same, so the content alone proves little; a link count still at 1
  // shows that nothing was linked.
  EXPECT_EQ(fs::hard_link_count(t.dir / "r/b/photo"), 1u);

  // --keep may be repeated, with its value after a space or an equals sign. The rule given first
  // settles this group, as a/photo is the one copy inside a.
  RunResult first_in = t.app({"--trash", "--dry-run", "--keep", "first-in=" + r + "/a", "--keep=newest"});
  EXPECT_EQ(first_in.status, 0) << first_in.err;
  EXPECT_EQ(first_in.out.substr(0, first_in.out.find('\n')), "keep " + r + "/a/photo");

  // Equal lengths: the oldest stays.
  RunResult json = t.app({"--delete", "--dry-run", "--json", "--keep", "shortest-path"});
  EXPECT_EQ(json.status, 0);
  // The delete lists hold four names, yet "copies" is 3, since the two names of photo-2 are one
  // file. The bytes are exact here, where the text form shortens them to 405 KB.
  EXPECT_EQ(json.out, "{\"action\":\"delete\",\"dry_run\":true,\"groups\":[\n  {\"size\":200000,\"keep\":[\"" + r +
                          "/b/photo\"],\"delete\":[\"" + r + "/a/photo\", \"" + r + "/b/photo-2\", \"" + r +
                          "/b/photo-2-link\"]},\n  {\"size\":5000,\"keep\":[\"" + r + "/b/note\"],\"delete\":[\"" + r +
                          "/a/note\"]}\n],\"copies\":3,\"bytes\":405000}\n");
}

TEST(AppAct, UsageErrors) {
  Tree t;
  // Built after the tree because the last case quotes its paths. xdg does exist, so that message
  // is about a folder outside the searched one, not about one that cannot be found.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--dry-run"}, "--dry-run goes with an action: --trash, --link, --clone or --delete"},
      {{"--keep", "newest"}, "--keep goes with an action: --trash, --link, --clone or --delete"},
      {{"--trash", "--delete"}, "one action only: --trash and --delete"},
      {{"--link", "--keep", "biggest"},
       "--keep takes newest, oldest, shortest-path or first-in=<folder>, not 'biggest'"},
      {{"--link", "--keep", "first-in=" + (t.dir / "xdg")}, "--keep first-in=" + (t.dir / "xdg") +
                                                                  ": not a folder inside " + (t.dir / "r")},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    RunResult r = t.app(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Just the first line of standard error is compared, so the test does not depend on what may
    // follow it. Status 2 sets a usage error apart from the 1 of a refused action.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "hoardscanner-app: " + message);
  }
}

TEST(AppAct, LinkLeavesOneFileAndSaysWhatItDid) {
  if (windows_program()) GTEST_SKIP() << "the tree uses hard links";
  Tree t;
  std::string r = t.dir / "r";
  RunResult done = t.app({"--link"});
  EXPECT_EQ(done.status, 0) << done.err;
  // The inner find gives the blank line after the first group. The outer one starts two characters
  // later, so as not to find it again, and gives the end of the second. This cuts off the "given
  // back" part, which is checked apart because its figure depends on the file system.
  EXPECT_EQ(done.out.substr(0, done.out.find("\n\n", done.out.find("\n\n") + 2)),
            "kept " + r + "/b/photo\nlinked " + r + "/a/photo\nlinked " + r + "/b/photo-2\nlinked " + r +
                "/b/photo-2-link\n\nkept " + r + "/b/note\nlinked " + r + "/a/note");
  EXPECT_NE(done.out.find("\n\ngiven back: "), std::string::npos) << done.out;
  // This counts names, not copies: photo-2 and its link are two of the four.
  EXPECT_EQ(done.err, "4 done, 0 refused\n");
  // The kept name itself plus the three that were replaced by links to it.
  EXPECT_EQ(fs::hard_link_count(t.dir / "r/b/photo"), 4u);
  EXPECT_TRUE(fs::equivalent(t.dir / "r/a/photo", t.dir / "r/b/photo"));
  EXPECT_EQ(read_text(t.dir / "r/a/alone"), std::string(5000, 'z'));
  // The kept copy's time is the one that stays.
  struct stat st;
  // Names of one file share one time, so reading it through a/photo tells whose file survived:
  // 1500000000 is the time set on b/photo.
  ASSERT_EQ(::stat((t.dir / "r/a/photo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  // Nothing left to do the second time.
  RunResult again = t.app({"--link"});
  EXPECT_EQ(again.status, 0);
  // The names now lead to one file each, so there is no group left to print and the output opens
  // with the closing figure.
  EXPECT_TRUE(again.out.starts_with("given back: 0 B")) << again.out;
}

// Files of one size that agree where the search samples them: the listing
// digests them whole, an action reads them to compare instead, and both
// come to the same groups.
TEST(AppAct, AnActionGroupsNearMissesAsTheListingDoes) {
  TempDir dir;
  make_dirs(dir / "r/a");
  make_dirs(dir / "r/b");
  std::string one(3000000, 'q'), other = one;
  // One byte in the middle of 3000000 differs, so the two contents have the same length, the same
  // start and the same end.
  other[1500000] = 'w';
  write_text(dir / "r/a/one", one);
  write_text(dir / "r/b/one", one);
  write_text(dir / "r/a/other", other);
  write_text(dir / "r/b/other", other);
  write_text(dir / "r/b/other-too", other);
  // Changes the string after its three files were written. alone therefore has both the 'w' and
  // this 'e', and differs from those files in the last byte only. The string stays like this,
  // which is why the final check compares alone with it.
  other[2999999] = 'e';
  write_text(dir / "r/a/alone", other);
  RunOptions options;
  options.program = app_path();
  options.env["XDG_DATA_HOME"] = dir / "xdg";
  options.env["HOME"] = dir.path();
  const std::string r = shown(dir / "r");
  // As printed: the walk's separators, backslashes escaped.
  auto p = [&](const std::string& relative) {
    std::string out;
    // Doubles each backslash, so a\other is expected as a\\other; a path without backslashes
    // passes unchanged.
    for (char ch : walked(r, relative)) out += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    return out;
  };
  RunResult listed = run({"dupes", r}, options);
  // alone has the same length as the five files listed but must appear in neither group.
  EXPECT_EQ(listed.out, "3 files of 3.0 MB each:\n" + p("a/other") + "\n" + p("b/other") + "\n" + p("b/other-too") +
                            "\n\n2 files of 3.0 MB each:\n" + p("a/one") + "\n" + p("b/one") + "\n");
  // b/other-too is the longest path of its group. a/other and b/other tie in length, and a/other
  // is the one expected to stay. The groups come in the same order as in the listing.
  RunResult plan = run({"dupes", r, "--delete", "--dry-run", "--keep", "shortest-path"}, options);
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.out, "keep " + p("a/other") + "\ndelete " + p("b/other") + "\ndelete " + p("b/other-too") +
                          "\n\nkeep " + p("a/one") + "\ndelete " + p("b/one") + "\n");
  // Two copies of one content and one of the other, 3000000 bytes each, make 9.0 MB. There are no
  // hard links here, so copies and names are equal in number.
  EXPECT_EQ(plan.err, "plan: 2 groups, 3 copies to delete (3 names), 9.0 MB; nothing was changed\n");
  // The plan's arguments without --dry-run, so the files gone afterwards must be the three the
  // plan named.
  RunResult done = run({"dupes", r, "--delete", "--keep", "shortest-path"}, options);
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "3 done, 0 refused\n");
  for (const char* gone : {"r/b/other", "r/b/other-too", "r/b/one"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  EXPECT_EQ(read_text(dir / "r/a/one"), one);
  EXPECT_EQ(read_text(dir / "r/a/alone"), other);
}

// Both programs, the Windows one under wine too: a tree without hard links,
// linked, then a second copy deleted; the kept copy's bytes stay.
TEST(AppAct, LinkAndDeleteOnEveryPlatform) {
  struct Case {
    const char* action;
    const char* verb;
  };
  // Each action changes the tree, so each gets a folder of its own.
  for (Case c : {Case{"--link", "linked"}, Case{"--delete", "deleted"}}) {
    SCOPED_TRACE(c.action);
    TempDir dir;
    make_dirs(dir / "r/a");
    make_dirs(dir / "r/b");
    write_file(dir / "r/a/song", 150000, 's');
    write_file(dir / "r/b/song", 150000, 's');
    // Same length as the songs but other bytes: it has to survive both actions.
    write_file(dir / "r/b/other", 150000, 'o');
    // Makes b/song the oldest, so that it is the copy kept by default although a/song comes first
    // by path.
    struct timespec old_times[2] = {{1500000000, 0}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (dir / "r/b/song").c_str(), old_times, 0);
    RunOptions options;
    options.program = app_path();
    RunResult done = run({"dupes", shown(dir / "r"), c.action}, options);
    EXPECT_EQ(done.status, 0) << done.err;
    // Paths are printed with their backslashes escaped.
    auto printed = [&](const std::string& relative) {
      std::string out;
      for (char ch : walked(shown(dir / "r"), relative)) out += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      return out;
    };
    // Compares up to "given back: " and no further, since the figure after it depends on the file
    // system.
    EXPECT_TRUE(done.out.starts_with("kept " + printed("b/song") + "\n" + c.verb + " " + printed("a/song") +
                                     "\n\ngiven back: "))
        << done.out;
    EXPECT_EQ(done.err, "1 done, 0 refused\n");
    EXPECT_EQ(read_text(dir / "r/b/song"), std::string(150000, 's'));
    EXPECT_EQ(read_text(dir / "r/b/other"), std::string(150000, 'o'));
    if (std::string(c.action) == "--link") {
      // After --link both names lead to one file, while after --delete the name is gone.
      // fs::equivalent throws when a path does not exist, so this covers the name's presence as
      // well.
      EXPECT_TRUE(fs::equivalent(dir / "r/a/song", dir / "r/b/song"));
    } else {
      EXPECT_FALSE(fs::exists(dir / "r/a/song"));
    }
  }
}

TEST(AppAct, TrashThenTrashCliListsIt) {
  if (windows_program()) GTEST_SKIP() << "the Recycle Bin is not the freedesktop.org trash";
  Tree t;
  std::string r = t.dir / "r";
  // b/photo and b/note have the oldest times, so with newest they go, the reverse of the default.
  RunResult done = t.app({"--trash", "--keep", "newest", "--json"});
  EXPECT_EQ(done.status, 0) << done.err;
  // The four are the three photo names in b and b/note. Nothing is given back because files in the
  // trash still take up their space; in_trash reports that apart, and its value is left open here.
  EXPECT_NE(done.out.find("\"done\":4,\"refused\":0,\"given_back\":0,\"in_trash\":"), std::string::npos) << done.out;
  EXPECT_FALSE(fs::exists(t.dir / "r/b/photo"));
  EXPECT_FALSE(fs::exists(t.dir / "r/b/photo-2-link"));
  EXPECT_TRUE(fs::exists(t.dir / "r/a/photo"));
  EXPECT_TRUE(fs::exists(t.dir / "r/a/note"));
  // The checks above need no other program and have run by now, so only the cross-check with
  // trash-cli is skipped.
  if (::access("/usr/bin/trash-list", X_OK) != 0) GTEST_SKIP() << "trash-cli is not installed";
  RunOptions options;
  options.program = "/usr/bin/trash-list";
  // trash-list finds the trash through the same variable, so it must have the value the app was
  // run with.
  options.env["XDG_DATA_HOME"] = t.dir / "xdg";
  RunResult listed = run({}, options);
  for (const char* name : {"/b/photo", "/b/photo-2", "/b/photo-2-link", "/b/note"}) {
    // The space before and the line end after pin the whole path: "/b/photo" alone would also be
    // found inside "/b/photo-2".
    EXPECT_NE(listed.out.find(" " + r + name + "\n"), std::string::npos) << listed.out;
  }
}

// Where the action cannot be done, each copy says why on standard error and
// the status is 1; nothing is changed.
TEST(AppAct, RefusedCopiesMakeStatusOne) {
  if (windows_program()) GTEST_SKIP() << "the tree uses hard links";
  Tree t;
  std::string r = t.dir / "r";
  RunResult done = t.app({"--clone"});
  // Where the file system can share blocks, the clones succeed and there is no refusal to check.
  if (done.status == 0) GTEST_SKIP() << "this file system shares blocks between files";
  EXPECT_EQ(done.status, 1);
  const std::string why = ": its file system cannot share blocks between files (clones need btrfs, XFS or the like)\n";
  // There is one line per name, so photo-2 and its link are refused separately, which makes four.
  EXPECT_EQ(done.err, "hoardscanner-app: refused " + r + "/a/photo" + why + "hoardscanner-app: refused " + r +
                          "/b/photo-2" + why + "hoardscanner-app: refused " + r + "/b/photo-2-link" + why +
                          "hoardscanner-app: refused " + r + "/a/note" + why + "0 done, 4 refused\n");
  // Nothing done: nothing measured.
  EXPECT_EQ(done.out, "kept " + r + "/b/photo\n\nkept " + r + "/b/note\n\ngiven back: 0 B\n");
  EXPECT_EQ(read_text(t.dir / "r/a/photo"), std::string(200000, 'p'));
}

// The space given back is what this run freed: a copy whose file keeps a
// name outside the folder frees nothing and says so. The volume's own change
// is shown apart.
TEST(AppAct, ACopyWithANameOutsideFreesNothing) {
  if (windows_program()) GTEST_SKIP() << "the tree uses hard links";
  // The delete uses up the tree, so each output form starts from a new one.
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    TempDir dir;
    make_dirs(dir / "r/a");
    make_dirs(dir / "r/b");
    make_dirs(dir / "outside");
    write_file(dir / "r/a/song", 150000, 's');
    write_file(dir / "r/b/song", 150000, 's');
    write_file(dir / "r/a/other", 100000, 'o');
    write_file(dir / "r/b/other", 100000, 'o');
    // Deleting a/song removes a name, but its blocks stay in use through outside/song.
    EXPECT_EQ(::link((dir / "r/a/song").c_str(), (dir / "outside/song").c_str()), 0);
    struct timespec old_times[2] = {{1500000000, 0}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (dir / "r/b/song").c_str(), old_times, 0);
    ::utimensat(AT_FDCWD, (dir / "r/b/other").c_str(), old_times, 0);
    const std::string r = dir / "r";
    // Taken now because a/other will be gone after the run. It is the space taken, not the length:
    // with 4096-byte blocks, 100000 bytes need 25 of them, or 102400 bytes.
    const std::uint64_t freed = static_cast<std::uint64_t>(disk_size(dir / "r/a/other"));
    RunOptions options;
    options.program = app_path();
    const std::string note = ": another name of this file stays elsewhere: no space comes back\n";
    if (!json) {
      RunResult plan = run({"dupes", r, "--delete", "--dry-run"}, options);
      EXPECT_EQ(plan.status, 0) << plan.err;
      // Both copies are counted, but only the 100000 bytes of other enter the figure; the 150000
      // of song stay out, and the note says why.
      EXPECT_EQ(plan.err, "hoardscanner-app: delete " + r + "/a/song" + note +
                              "plan: 2 groups, 2 copies to delete (2 names), 100 KB; nothing was changed\n");
      RunResult done = run({"dupes", r, "--delete"}, options);
      EXPECT_EQ(done.status, 0) << done.err;
      EXPECT_EQ(done.err, "hoardscanner-app: deleted " + r + "/a/song" + note + "2 done, 0 refused\n");
      const std::string head = "kept " + r + "/b/song\ndeleted " + r + "/a/song\n\nkept " + r + "/b/other\ndeleted " +
                               r + "/a/other\n\ngiven back: ";
      ASSERT_TRUE(done.out.starts_with(head)) << done.out;
      // The figure is the sum (100 KB, as sizes are shown), then the volume's own change.
      std::string rest = done.out.substr(head.size());
      // "10" fits both 100 KB and the 102 KB that 102400 bytes come to, so the test holds for
      // different block sizes.
      EXPECT_TRUE(rest.starts_with("10")) << rest;
      EXPECT_NE(rest.find(" KB (the volume's free space "), std::string::npos) << rest;
      EXPECT_TRUE(rest.ends_with(" meanwhile)\n")) << rest;
    } else {
      RunResult done = run({"dupes", r, "--delete", "--json"}, options);
      EXPECT_EQ(done.status, 0) << done.err;
      // The JSON note is the same sentence without the ": " in front and the line end behind: two
      // characters and one, so the length is three less.
      EXPECT_NE(done.out.find("{\"path\":\"" + r + "/a/song\",\"done\":true,\"note\":\"" +
                              note.substr(2, note.size() - 3) + "\"}"),
                std::string::npos)
          << done.out;
      // The closing brace right after true shows that this copy has no note.
      EXPECT_NE(done.out.find("{\"path\":\"" + r + "/a/other\",\"done\":true}"), std::string::npos) << done.out;
      // given_back must equal the blocks measured beforehand. For free_before only the key is
      // checked, as the volume's free space also changes through other programs.
      EXPECT_NE(done.out.find("\"done\":2,\"refused\":0,\"given_back\":" + std::to_string(freed) +
                              ",\"measured\":true,\"free_before\":"),
                std::string::npos)
          << done.out;
    }
    EXPECT_FALSE(fs::exists(dir / "r/a/song"));
    EXPECT_FALSE(fs::exists(dir / "r/a/other"));
    EXPECT_EQ(read_text(dir / "outside/song"), std::string(150000, 's'));
    EXPECT_EQ(read_text(dir / "r/b/song"), std::string(150000, 's'));
  }
}

// The folder is held from before the search: swapped for a link to a
// look-alike while the agent walks it (staged by the agent's own start, a
// script that swaps it and then runs the real agent), nothing is acted on.
// The search starts several agents at once: the first swaps the folder
// under a lock, and the others wait for the lock, so none of them sees the
// folder gone between the two steps.
TEST(AppAct, AFolderSwappedDuringTheSearchIsNotActedOn) {
  if (windows_program()) GTEST_SKIP() << "the agent stand-in is a shell script";
  Tree t;
  make_dirs(t.dir / "victim");
  fs::copy(t.dir / "r", t.dir / "victim", fs::copy_options::recursive);
  make_dirs(t.dir / "bin");
  fs::copy_file(app_path(), t.dir / "bin/hoardscanner-app");
  write_text(t.dir / "bin/hoardscanner",
             "#!/bin/sh\n"
             "flock '" + t.dir / "lock" + "' sh -c \"[ -e '" + t.dir / "away" + "' ] || { mv '" + t.dir / "r" +
             "' '" + t.dir / "away" + "' && ln -s '" + t.dir / "victim" + "' '" + t.dir / "r" + "'; }\"\n"
             "exec '" + program_path() + "' \"$@\"\n");
  fs::permissions(t.dir / "bin/hoardscanner", fs::perms::owner_all);
  RunOptions options;
  options.program = t.dir / "bin/hoardscanner-app";
  options.env["XDG_DATA_HOME"] = t.dir / "xdg";
  options.env["HOME"] = t.dir.path();
  RunResult done = run({"dupes", t.dir / "r", "--delete"}, options);
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "hoardscanner-app: " + t.dir / "r" + ": the scanned folder was replaced; scan again\n");
  for (const char* name : {"a/photo", "b/photo", "b/photo-2", "a/note", "b/note"}) {
    EXPECT_TRUE(fs::exists(t.dir / ("victim/" + std::string(name)))) << name;
    EXPECT_TRUE(fs::exists(t.dir / ("away/" + std::string(name)))) << name;
  }
}

}  // namespace
}  // namespace hsc::test
