// "hoardscanner scan" as the user runs it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "support/fixture.h"
#include "support/run.h"
#include "tree/text_tree.h"

namespace hsc::test {
namespace {

const std::string USAGE_TEXT(hsc::USAGE);

// Gives the whole of standard error for a refused command line. UsageErrors compares it for
// equality, so a second diagnostic in the same run would fail the test.
std::string usage_error(const std::string& message) {
  return "hoardscanner: " + message + "\n\n" + USAGE_TEXT + "\n";
}

// The summary line's elapsed time varies from run to run.
std::string mask_elapsed(const std::string& out) {
  // Replaces the first match only, so a later row that happens to end like a time stays as
  // printed. The pattern wants one digit after the point: " · 12.3s" at the end of a line becomes
  // " · Ts", and text without such an ending comes back unchanged.
  return std::regex_replace(out, std::regex(" \xC2\xB7 [0-9]+\\.[0-9]s\n"), " \xC2\xB7 Ts\n",
                            std::regex_constants::format_first_only);
}

TEST(ScanCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The later rows fix which error wins when several apply. An unknown option is named even though
  // two folders follow it, a lone "-" and an empty argument each count as a folder, and options by
  // themselves still leave the folder missing. 18446744073709551616 is 2^64, one more than an
  // unsigned 64-bit number can hold, so it is refused like a word that is no number.
  const std::vector<Case> cases = {
      {{"scan"}, "which folder? e.g. hoardscanner scan ."},
      {{"scan", ".", "--depth"}, "--depth needs a number"},
      {{"scan", ".", "-n", "-5"}, "-n needs a number"},
      {{"scan", "-d", "18446744073709551616", "."}, "-d needs a number"},
      {{"scan", ".", "--top", ""}, "--top needs a number"},
      {{"scan", ".", "--bogus"}, "unknown option --bogus"},
      {{"scan", ".", "--depth=2"}, "unknown option --depth=2"},
      {{"scan", ".", "-d2"}, "unknown option -d2"},
      {{"scan", ".", "--help"}, "unknown option --help"},
      {{"scan", "a", "b"}, "scan takes one folder"},
      {{"scan", "--bogus", "a", "b"}, "unknown option --bogus"},
      {{"scan", "-", ""}, "scan takes one folder"},
      {{"scan", "--json", "--fresh"}, "which folder? e.g. hoardscanner scan ."},
      {{"scan", ".", "--\xFF"}, "unknown option --\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage_error(c.message));
    EXPECT_EQ(r.status, 2);
  }
}

TEST(ScanCommand, NotAFolderNamesTheArgumentAsTyped) {
  TempDir dir;
  write_file(dir / "file", 10);
  for (std::string arg : {std::string("missing-folder"), std::string("./file"), std::string("")}) {
    SCOPED_TRACE(arg);
    // The temporary folder is the current one here, so the relative arguments are looked up in it.
    // The empty argument passes as a folder given: it fails with status 1 and not with the usage
    // text.
    RunResult r = run({"scan", arg}, {.cwd = dir.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hoardscanner: " + arg + ": not a folder\n");
    EXPECT_EQ(r.status, 1);
  }
}

// A fixture whose sizes the test reads back from stat.
struct Fixture {
  TempDir dir;
  std::string root;
  Fixture() {
    root = dir / "data";
    make_dirs(root + "/Videos/clips");
    make_dirs(root + "/Photos/2023");
    make_dirs(root + "/Photos/2022");
    write_file(root + "/Videos/clips/a.mp4", 300000);
    write_file(root + "/Videos/clips/b.mp4", 100000);
    write_file(root + "/Videos/x.mkv", 220000);
    write_file(root + "/Photos/2023/p1.jpg", 150000);
    write_file(root + "/Photos/2022/p2.jpg", 90000);
    write_file(root + "/notes.txt", 5000);
    write_file(root + "/todo.txt", 100);
    // Wine lists a link to a folder as a plain folder, so only Linux has one.
    if (!windows_program()) make_symlink(root + "/Videos", root + "/shortcut");
  }
  std::uint64_t size(const std::string& relative) const { return static_cast<std::uint64_t>(entry_size(root + "/" + relative)); }
  // A folder's node size: its own entry and everything below it.
  std::uint64_t folder(const std::string& relative) const {
    // Adds up the tree by hand: "Videos" is its own entry, the whole of "Videos/clips" and x.mkv.
    // A name without a branch here counts as 0, so a subfolder added to the constructor needs its
    // own branch or total() falls short without a message.
    if (relative == "Videos") return size("Videos") + folder("Videos/clips") + size("Videos/x.mkv");
    if (relative == "Videos/clips") return size("Videos/clips") + size("Videos/clips/a.mp4") + size("Videos/clips/b.mp4");
    if (relative == "Photos") return size("Photos") + folder("Photos/2023") + folder("Photos/2022");
    if (relative == "Photos/2023") return size("Photos/2023") + size("Photos/2023/p1.jpg");
    if (relative == "Photos/2022") return size("Photos/2022") + size("Photos/2022/p2.jpg");
    return 0;
  }
  std::uint64_t small() const { return size("notes.txt") + size("todo.txt"); }
  // Neither the scanned folder's own entry nor the "shortcut" link is in the sum, which is what
  // the command line is expected to print as the total.
  std::uint64_t total() const { return folder("Videos") + folder("Photos") + small(); }
};

// One row of the text tree: the size right-aligned in 9 columns, the rounded share of the total in
// 4, then the name. A size of 1 in a total of 4 gives "  25%". The size text may be at most 9
// bytes long, as 9 minus a greater length wraps around to a huge count of spaces.
std::string line(std::uint64_t size, std::uint64_t total, const std::string& rest) {
  std::string size_text = format_size(size);
  char percent[16];
  std::snprintf(percent, sizeof percent, "%4.0f", static_cast<double>(size) * 100.0 / static_cast<double>(total));
  return std::string(9 - size_text.size(), ' ') + size_text + " " + percent + "%  " + rest + "\n";
}

TEST(ScanCommand, TextTreeOfAFixture) {
  Fixture f;
  std::uint64_t total = f.total();
  // The expected rows are written largest first, so this order has to hold for the sizes just read
  // from disk.
  ASSERT_GT(f.folder("Videos"), f.folder("Photos"));
  std::string summary = shown(f.root) + "  " + format_size(total) + " \xC2\xB7 7 files \xC2\xB7 Ts\n\n";

  RunResult r = run({"scan", f.root});
  EXPECT_EQ(mask_elapsed(r.out), summary + line(f.folder("Videos"), total, "Videos/") +
                                     line(f.folder("Photos"), total, "Photos/") +
                                     line(f.small(), total, "(2 smaller files)"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // Videos: clips and x.mkv; clips is the larger.
  ASSERT_GT(f.folder("Videos/clips"), f.size("Videos/x.mkv"));
  // With one row allowed per level, the rest of each level is folded into a row with its sum:
  // b.mp4 below clips, x.mkv below Videos, and at the top "… 2 more" for Photos and the two small
  // files, which together count as one row. Options have to work on either side of the folder.
  r = run({"scan", "-d", "3", f.root, "--top", "1"});
  EXPECT_EQ(mask_elapsed(r.out),
            summary + line(f.folder("Videos"), total, "Videos/") +
                line(f.folder("Videos/clips"), total, "├─ clips/") +
                line(f.size("Videos/clips/a.mp4"), total, "│  ├─ a.mp4") +
                line(f.size("Videos/clips/b.mp4"), total, "│  └─ … 1 more") +
                line(f.size("Videos/x.mkv"), total, "└─ … 1 more") +
                line(f.folder("Photos") + f.small(), total, "… 2 more"));
  EXPECT_EQ(r.status, 0);
}

TEST(ScanCommand, JsonOfAFixture) {
  Fixture f;
  // The "/Photos/../Photos" detour has to be gone from the name in the answer. With -n 0 both
  // children are still listed, so 0 does not mean an empty list.
  RunResult r = run({"scan", "--json", f.root + "/Photos/../Photos", "-d", "1", "-n", "0"});
  std::string photos = shown(f.root + "/Photos");
  // Doubles each backslash as JSON needs it. The step of 2 passes over the inserted one and the
  // one found; a step of 1 would find the second again and go on without end.
  for (std::size_t at = 0; (at = photos.find('\\', at)) != std::string::npos; at += 2) photos.insert(at, 1, '\\');
  std::uint64_t y2023 = f.folder("Photos/2023"), y2022 = f.folder("Photos/2022");
  ASSERT_GT(y2023, y2022);
  auto child = [](const std::string& name, std::uint64_t size) {
    return "    {\n      \"name\": \"" + name + "\",\n      \"kind\": \"dir\",\n      \"size\": " +
           std::to_string(size) + ",\n      \"files\": 1\n    }";
  };
  EXPECT_EQ(r.out, "{\n  \"name\": \"" + photos + "\",\n  \"kind\": \"dir\",\n  \"size\": " +
                       std::to_string(y2023 + y2022) + ",\n  \"files\": 2,\n  \"children\": [\n" +
                       child("2023", y2023) + ",\n" + child("2022", y2022) + "\n  ]\n}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(ScanCommand, RepeatedOptionsAndFreshChangeNothing) {
  Fixture f;
  std::string reference = mask_elapsed(run({"scan", f.root, "-d", "1"}).out);
  // Each line must act like "-d 1": the last of two -d wins, a scan without -d shows one level,
  // and "001" and "+20" are read as 1 and 20. Twenty rows are more than the three this level has,
  // so nothing is cut.
  for (std::vector<std::string> args : {std::vector<std::string>{"scan", "-d", "3", "-d", "1", f.root},
                                        std::vector<std::string>{"scan", f.root, "--fresh"},
                                        std::vector<std::string>{"scan", "--top", "+20", f.root, "-d", "001"}}) {
    EXPECT_EQ(mask_elapsed(run(args).out), reference);
  }
  RunResult twice = run({"scan", "--json", "--json", f.root});
  EXPECT_EQ(twice.out, run({"scan", "--json", f.root}).out);
}

TEST(ScanCommand, EmptyFolderAndOddNames) {
  TempDir dir;
  make_dirs(dir / "empty");
  RunResult r = run({"scan", dir / "empty"});
  EXPECT_EQ(mask_elapsed(r.out), shown(dir / "empty") + "  0 B \xC2\xB7 0 files \xC2\xB7 Ts\n\n");
  EXPECT_EQ(r.status, 0);

  // This name holds a real tab, which JSON writes as \t. The 0xFF in the next one cannot occur in
  // UTF-8, so that name arrives with the replacement character U+FFFD in its place.
  make_dirs(dir / "odd/tab\there");
  make_dirs(dir / "odd/bad\xFFname");
  write_file(dir / "odd/tab\there/f", 40000);
  r = run({"scan", "--json", dir / "odd", "-d", "1"});
  EXPECT_NE(r.out.find("\"name\": \"tab\\there\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"name\": \"bad\xEF\xBF\xBDname\""), std::string::npos) << r.out;
}

TEST(ScanCommand, ProgressLineOnlyOnATerminal) {
  if (windows_program()) GTEST_SKIP() << "wine's console emulation rewrites what reaches a terminal";
  TempDir dir;
  for (int i = 0; i < 400; ++i) make_dirs(dir / ("d" + std::to_string(i) + "/e/f"));
  RunResult quiet = run({"scan", dir.path()});
  EXPECT_EQ(quiet.err, "");

  RunResult shown = run({"scan", dir.path()}, {.stderr_terminal = true});
  EXPECT_EQ(shown.status, 0);
  // Lines overwrite each other and the last step leaves the line empty.
  std::regex progress("(\r\x1b\\[2KScanning\xE2\x80\xA6 [0-9,]+ files, [0-9.]+ [KMGTP]?B)+\r\x1b\\[2K");
  // regex_match needs the complete text to fit: one or more progress steps, each of which clears
  // the line before it writes, then a last clear with nothing after it. The scan therefore has to
  // last long enough to report at least once.
  EXPECT_TRUE(std::regex_match(shown.err, progress)) << shown.err;
  EXPECT_EQ(mask_elapsed(shown.out), mask_elapsed(quiet.out));
}

TEST(ScanCommand, DeniedFolderIsShownWithoutAccess) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root to run the program as another user";
  if (windows_program()) GTEST_SKIP() << "wine runs only as the owner of its prefix";
  // Whether the folder cannot be opened, cannot be listed, or can be listed
  // but not searched (so none of its entries can be examined), nothing in
  // it is seen, and it says so.
  struct Case {
    const char* label;
    mode_t mode;
  };
  for (const Case& c : {Case{"no rights", 0}, Case{"list only", 0444}, Case{"search only", 0111}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    make_dirs(dir / "top/locked/inner");
    write_file(dir / "top/locked/f", 100000);
    write_file(dir / "top/locked/inner/f", 100000);
    ::chmod((dir / "top/locked").c_str(), c.mode);
    std::uint64_t locked = static_cast<std::uint64_t>(disk_size(dir / "top/locked"));
    // Root is not held back by permission bits, so the program runs as another user while the test
    // keeps its own rights. Total and row are both the locked folder's size, hence 100%, with none
    // of the 100,000-byte files inside it counted.
    RunResult r = run({"scan", dir / "top"}, {.uid = NOBODY});
    EXPECT_EQ(mask_elapsed(r.out), dir / "top" + "  " + format_size(locked) + " \xC2\xB7 0 files \xC2\xB7 Ts\n\n" +
                                       line(locked, locked, "locked/  (no access)"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    RunResult json = run({"scan", "--json", "-d", "2", dir / "top"}, {.uid = NOBODY});
    EXPECT_NE(json.out.find("\"files\": 0,\n      \"denied\": true,\n      \"children\": []\n"), std::string::npos)
        << json.out;
    RunResult agent = run({"--agent", "scan", dir / "top"}, {.uid = NOBODY});
    EXPECT_NE(agent.out.find("N\t1\td\t" + std::to_string(locked) + "\t0\t3\tlocked\n"), std::string::npos)
        << agent.out;
  }
}

TEST(ScanCommand, ControlCharactersInNamesOnATerminal) {
  if (windows_program()) GTEST_SKIP() << "Windows names hold no control characters";
  TempDir dir;
  std::string root = dir / "top\x1b]0;x\x07";
  // Each raw name with its form on a terminal, where one '?' stands for each control character:
  // the two bytes C2 9B are a single one in UTF-8. The literal is split before "2J" because a hex
  // escape takes in every hex digit that follows.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"red\x1b[31m", "red?[31m"},
      {"two\nlines", "two?lines"},
      {"c1\xC2\x9B" "2J", "c1?2J"},
      {"del\x7F", "del?"},
      {"plain", "plain"},
  };
  make_dirs(root);
  for (std::size_t i = 0; i < names.size(); ++i) write_file(root + "/" + names[i].first, 40000 + 4096 * i);
  RunResult piped = run({"scan", root});
  RunResult terminal = run({"scan", root}, {.stdout_terminal = true});
  EXPECT_EQ(terminal.status, 0);
  EXPECT_EQ(terminal.err, "");
  // A terminal gets one line per entry and no control character but its line
  // feeds; a pipe gets the names as they are.
  std::string expected_terminal = mask_elapsed(piped.out);
  std::string expected_root = dir / "top?]0;x?";
  expected_terminal.replace(0, root.size(), expected_root);
  for (const auto& [raw, visible] : names) {
    std::size_t at = expected_terminal.find(raw);
    ASSERT_NE(at, std::string::npos) << raw;
    expected_terminal.replace(at, raw.size(), visible);
    EXPECT_NE(piped.out.find(raw), std::string::npos);
  }
  EXPECT_EQ(mask_elapsed(terminal.out), expected_terminal);
  // The summary line, the blank line and one line for each name: 2 + 5 = 7. A line feed let
  // through from "two\nlines" would make it 8.
  EXPECT_EQ(std::count(terminal.out.begin(), terminal.out.end(), '\n'), 2 + static_cast<long>(names.size()));
}

TEST(ScanCommand, ExtendedPrefixIsPartOfALinuxName) {
  if (windows_program()) GTEST_SKIP() << "on Windows the prefix means the extended-length form";
  TempDir dir;
  // The literal spells \\?\t2, a plain folder name on Linux. The folder t2 beside it is empty, so
  // finding "inside" in the output shows that the prefix was not stripped.
  make_dirs(dir / "\\\\?\\t2");
  write_file(dir / "\\\\?\\t2/inside", 50000);
  make_dirs(dir / "t2");
  RunResult r = run({"scan", "\\\\?\\t2", "-d", "1"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(dir / "\\\\?\\t2  ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("inside"), std::string::npos) << r.out;
}

TEST(ScanCommand, ClosedOutputStillSucceeds) {
  Fixture f;
  RunResult r = run({"scan", f.root}, {.close_stdout = true});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(ScanCommand, LauncherWaitsForTheScan) {
  Fixture f;
  // Places copies of the program side by side as hs.com and hs.exe; the first is started below.
  // Text and status must be those of a direct run, which fails if hs.com returns before the scan
  // has printed.
  for (const char* name : {"hs.com", "hs.exe"}) {
    write_text(f.dir / name, read_text(program_path()));
    ::chmod((f.dir / name).c_str(), 0755);
  }
  RunResult r = run({"scan", f.root, "--json", "-d", "0"}, {.program = f.dir / "hs.com"});
  EXPECT_EQ(r.out, run({"scan", f.root, "--json", "-d", "0"}).out);
  EXPECT_EQ(r.status, 0);
  r = run({"scan", f.root + "/notes.txt"}, {.program = f.dir / "hs.com"});
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace hsc::test
