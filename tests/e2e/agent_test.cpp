// The agent protocol as the front end sees it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "agent/records.h"
#include "json_view.h"
#include "support/fixture.h"
#include "support/records.h"
#include "support/run.h"
#include "tree/scan_tree.h"
#include "tree/view.h"

namespace hsc::test {
namespace {

// Printed with status 2 when the word after --agent is absent, empty or unknown. A known word with
// bad arguments gets its own shorter usage instead; the cases below hold both.
const std::string MAIN_USAGE =
    "usage: hoardscanner --agent (version|scan <path>|dupes-list <path> [min size]|dupes-hash)\n";

TEST(Agent, Dispatch) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  // Words are matched by exact case, so "Scan" and "Entries" fall through to MAIN_USAGE. version
  // ignores what follows it, while entries rejects an unknown option, an --exclude or --base
  // without its value, and a stray word: --one-file-system takes no value, so the "x" after it is
  // one too many.
  const std::vector<Case> cases = {
      {{"--agent"}, "", MAIN_USAGE, 2},
      {{"--agent", "version"}, "hoardscanner-agent 2.6.1\n", "", 0},
      {{"--agent", "version", "extra", "args"}, "hoardscanner-agent 2.6.1\n", "", 0},
      {{"--agent", "Scan", "."}, "", MAIN_USAGE, 2},
      {{"--agent", "SCAN"}, "", MAIN_USAGE, 2},
      {{"--agent", "--help"}, "", MAIN_USAGE, 2},
      {{"--agent", ""}, "", MAIN_USAGE, 2},
      {{"--agent", "scan"}, "", "usage: --agent scan <path>\n", 2},
      {{"--agent", "dupes-list"}, "", "usage: --agent dupes-list <path> [min size]\n", 2},
      {{"--agent", "entries"}, "", "usage: --agent entries <path>\n", 2},
      {{"--agent", "Entries", "."}, "", MAIN_USAGE, 2},
      {{"--agent", "entries", ".", "--bogus"}, "", "usage: --agent entries <path>\n", 2},
      {{"--agent", "entries", ".", "--exclude"}, "", "usage: --agent entries <path>\n", 2},
      {{"--agent", "entries", ".", "--one-file-system", "x"}, "", "usage: --agent entries <path>\n", 2},
      {{"--agent", "entries", ".", "--base"}, "", "usage: --agent entries <path>\n", 2},
  };
  for (const Case& c : cases) {
    // The first case has a single argument, so args[1] does not exist there; the size check keeps
    // the label from reading past the end.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    RunResult r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
  // Pins the length in bytes, closing newline included. The cases compare the program with the
  // constant itself, so this is what notices an edit made to both.
  EXPECT_EQ(MAIN_USAGE.size(), 90u);
}

// Accepts just the canonical decimal form: "0" and "120" pass; "", "007", "-1" and "+5" do not.
// The empty check comes first, so s[0] is read only when there is a character.
bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && (s == "0" || s[0] != '0');
}

// What read_agent_scan collects. progress keeps whole records, tag included, so their numbers
// start at index 1. tree stays null until a record of depth 0 arrives, so callers assert on it
// before use.
struct AgentScan {
  std::vector<std::vector<std::string>> progress;
  std::unique_ptr<ScanTree> tree;
};

// Rebuilds the tree from the N records, the way a front end does.
AgentScan read_agent_scan(const std::string& stream, const std::string& root_path) {
  AgentScan result;
  // at_depth[d] is the node index of the latest entry at depth d. The vector is thus the path from
  // the root to the last record read, and its size is that record's depth plus one.
  std::vector<std::uint32_t> at_depth;
  for (const auto& fields : parse_records(stream)) {
    if (fields[0] == "P") {
      // The tree exists from the first root record on, so a non-null tree here means that progress
      // came too late.
      EXPECT_EQ(result.tree, nullptr) << "P record after the N records";
      EXPECT_EQ(fields.size(), 4u);
      for (std::size_t i = 1; i < fields.size(); ++i) EXPECT_TRUE(all_digits(fields[i])) << fields[i];
      result.progress.push_back(fields);
      continue;
    }
    EXPECT_EQ(fields[0], "N");
    EXPECT_EQ(fields.size(), 7u);
    // EXPECT_EQ records a failure and carries on; without this skip, the reads of fields[1] to
    // fields[6] could run past the end of a short record.
    if (fields.size() != 7) continue;
    std::size_t depth = std::stoul(fields[1]);
    // The letter's position is cast to the enum, so "dfslmh" must keep the order of EntryKind's
    // values: 'd' gives 0, 'f' 1, 's' 2. A new kind needs its letter at the matching place.
    EntryKind kind = static_cast<EntryKind>(std::string("dfslmh").find(fields[2]));
    std::int64_t size = std::stoll(fields[3]);
    auto files = static_cast<std::uint32_t>(std::stoul(fields[4]));
    auto flags = static_cast<std::uint8_t>(std::stoul(fields[5]));
    // Names travel escaped because a TAB parts the fields and an LF ends a record; the tree needs
    // the real bytes.
    std::string name = unescape_field(fields[6]);
    std::uint32_t index;
    if (depth == 0) {
      EXPECT_EQ(result.tree, nullptr) << "second root";
      result.tree = std::make_unique<ScanTree>(root_path, name);
      index = 0;
      // The constructor is given only the path and the name, so the root's size and file count are
      // added here. Children get theirs through add_child.
      result.tree->add_totals(0, size, files);
    } else {
      // A record may go one level deeper than the one before it, or back up. After a record at
      // depth 2 the vector has 3 items, so depth 3 is accepted; depth 4 is not, since its parent
      // at_depth[3] does not exist.
      EXPECT_TRUE(result.tree && depth <= at_depth.size()) << "depth jumps to " << depth;
      if (!result.tree || depth > at_depth.size()) continue;
      index = result.tree->add_child(at_depth[depth - 1], name, kind, size, files);
    }
    result.tree->set_flags(index, flags);
    // Drops the previous entry at this depth and whatever lay under it. With [root, A, sub] and a
    // record for b at depth 1, the vector shrinks to [root] and becomes [root, b], so later
    // records cannot attach to sub.
    at_depth.resize(depth);
    at_depth.push_back(index);
  }
  return result;
}

std::string view_json(const ScanTree& tree) {
  std::string out;
  JsonWriter writer(out);
  // The limits are the values the tests pass to the program as -d 1000000 -n 0, and the added
  // newline matches the end of its output, so the two texts can be compared whole.
  write_view_json(tree, tree.root(), {1000000, 0}, writer);
  return out + "\n";
}

// Folders have 1 when they were listed and 3 when they could not be, as the tests of unreadable
// paths below show. A group of small files has 8, and the other kinds have 0.
void expect_flags_follow_kinds(const ScanTree& tree) {
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    const ScanNode& node = tree.node(i);
    SCOPED_TRACE(std::string(tree.name(i)));
    switch (node.kind) {
      case EntryKind::Folder: EXPECT_TRUE(node.flags == 1 || node.flags == 3); break;
      case EntryKind::SmallFiles: EXPECT_EQ(node.flags, 8); break;
      default: EXPECT_EQ(node.flags, 0);
    }
  }
}

// Covers nesting, odd names, an empty folder, a tiny file and a folder with many entries. Tests
// compare two runs over it, so nothing may change the tree between them.
void make_fixture(const TempDir& dir) {
  // Names with TAB, LF and backslash cannot exist on Windows, and wine
  // follows links to folders; the Windows program gets other odd names.
  std::string odd = windows_program() ? "sp ace/caf\xC3\xA9" : "tab\there/new\nline";
  make_dirs(dir / "root/A/deep/deeper");
  make_dirs(dir / ("root/" + odd));
  make_dirs(dir / (windows_program() ? "root/quote'd" : "root/back\\slash"));
  make_dirs(dir / "root/empty");
  make_dirs(dir / "root/many");
  write_file(dir / "root/A/deep/deeper/big", 200000);
  write_file(dir / "root/A/small", 10);
  write_file(dir / "root/b", 50000);
  write_file(dir / ("root/" + odd + "/x"), 40000);
  // Sixty files share seven lengths, from 33000 to 57576 bytes, so there are many ties: f0, f7 and
  // f14 are all 33000 bytes long.
  for (int i = 0; i < 60; ++i) write_file(dir / ("root/many/f" + std::to_string(i)), 33000 + 4096 * (i % 7));
  // The link leads back into the scanned tree: following it would count the 200000 bytes of A's
  // big file twice.
  if (!windows_program()) make_symlink(dir / "root/A", dir / "root/link");
}

TEST(AgentScan, RecordsRebuildTheSameTreeAsTheJsonView) {
  TempDir dir;
  make_fixture(dir);
  std::string root = dir / "root";
  RunResult agent = run({"--agent", "scan", root});
  EXPECT_EQ(agent.err, "");
  EXPECT_EQ(agent.status, 0);
  AgentScan scan = read_agent_scan(agent.out, shown(root));
  // These are fatal, unlike the EXPECTs: the code below dereferences the tree and calls back() on
  // progress, which is undefined for an empty vector.
  ASSERT_NE(scan.tree, nullptr);
  ASSERT_FALSE(scan.progress.empty());
  // The root's record carries the whole path the run was given, where other records carry just the
  // entry's own name.
  EXPECT_EQ(scan.tree->name(0), root);

  // A separate run over the same tree. Equal text means that the records lose nothing this view
  // prints.
  RunResult json = run({"scan", root, "--json", "-d", "1000000", "-n", "0"});
  EXPECT_EQ(view_json(*scan.tree), json.out);
  expect_flags_follow_kinds(*scan.tree);

  // The last progress record carries the final counts.
  const auto& last = scan.progress.back();
  // Index 0 is the P tag. The file count and the bytes come next and must equal the root's totals.
  EXPECT_EQ(last[1], std::to_string(scan.tree->node(0).files));
  EXPECT_EQ(last[2], std::to_string(scan.tree->node(0).size));
  EXPECT_EQ(last[3], "0");
}

TEST(AgentScan, ChildrenComeInTheOrderTheScanAddedThem) {
  TempDir dir;
  make_dirs(dir / "r/A/sub");
  write_file(dir / "r/b", 40000);
  write_file(dir / "r/c", 10);
  RunResult agent = run({"--agent", "scan", dir / "r"});
  std::vector<std::string> shape;
  for (const auto& fields : parse_records(agent.out)) {
    // Joins depth, kind, flags and name. Sizes stay out, because a folder's own size depends on
    // the file system.
    if (fields[0] == "N") shape.push_back(fields[1] + fields[2] + fields[5] + unescape_field(fields[6]));
  }
  // Subfolders first, then kept files, then the group.
  EXPECT_EQ(shape, (std::vector<std::string>{"0d1" + dir / "r", "1d1A", "2d1sub", "1f0b", "1s8\xE2\x80\xA6"}));
}

TEST(AgentScan, UnreadablePathsAreTreesToo) {
  TempDir dir;
  RunResult agent = run({"--agent", "scan", dir / "missing\tname"});
  EXPECT_EQ(agent.status, 0);
  auto records = parse_records(agent.out);
  ASSERT_GE(records.size(), 2u);
  // A path that cannot be read still gives status 0 and a root with nothing counted and flags 3.
  // parse_records leaves fields escaped, so the expected name has to be escaped too.
  EXPECT_EQ(records.back(), (std::vector<std::string>{"N", "0", "d", "0", "0", "3", escape_field(dir / "missing\tname")}));
  // The record just before the root's is a P, so the tree has no second node.
  EXPECT_EQ(records[records.size() - 2], (std::vector<std::string>{"P", "0", "0", "0"}));

  make_dirs(dir / "empty");
  agent = run({"--agent", "scan", dir / "empty"});
  records = parse_records(agent.out);
  // Flags 1 tell an empty folder from an unreadable one. The size is 0 even where the folder
  // itself takes up blocks: the scanned folder's own size is not counted, unlike that of the
  // subfolder "locked" in the next test.
  EXPECT_EQ(records.back(), (std::vector<std::string>{"N", "0", "d", "0", "0", "1", dir / "empty"}));
}

TEST(AgentScan, DeniedFolderHasFlagsThreeAndNothingBelow) {
  // Root passes permission checks, so mode 0 denies nothing until the program runs as another
  // user, and switching to one takes root.
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root to run the program as another user";
  if (windows_program()) GTEST_SKIP() << "wine runs only as the owner of its prefix";
  TempDir dir;
  make_fixture(dir);
  make_dirs(dir / "root/locked/inner");
  ::chmod((dir / "root/locked").c_str(), 0);
  std::string root = dir / "root";
  RunResult agent = run({"--agent", "scan", root}, {.uid = NOBODY});
  AgentScan scan = read_agent_scan(agent.out, root);
  ASSERT_NE(scan.tree, nullptr);
  // Run as the same user, so that it is refused at the same folder. Run as root it could list
  // locked, and the two texts would differ.
  RunResult json = run({"scan", root, "--json", "-d", "1000000", "-n", "0"}, {.uid = NOBODY});
  EXPECT_EQ(view_json(*scan.tree), json.out);
  // The size is the folder's own blocks, which can be had without opening it. The 0 files and the
  // flags 3 say that its contents were not listed.
  std::string locked = "N\t1\td\t" + std::to_string(disk_size(dir / "root/locked")) + "\t0\t3\tlocked\n";
  EXPECT_NE(agent.out.find(locked), std::string::npos);
}

TEST(AgentScan, GoneReaderDoesNotStopTheAgent) {
  TempDir dir;
  make_fixture(dir);
  // Standard output is lost in two ways, closed and broken. Neither may cause a message or a
  // failing status.
  for (RunOptions options : {RunOptions{.close_stdout = true}, RunOptions{.broken_stdout = true}}) {
    RunResult r = run({"--agent", "scan", dir / "root"}, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The stream of every entry, one worker so that the folders come in one
// order: the folder itself, then each listing as a block, numbers given to
// folders in the order their records came, links and names as they are.
std::string entry_line(char kind, const std::string& path, const std::string& name) {
  // lstat describes a link itself, not its target, as the records do. The name goes into the line
  // unchanged, so callers pass it already escaped.
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // st_blocks counts units of 512 bytes whatever the file system's block size, so 8 of them are
  // 4096 bytes. This is the space taken; the length follows as st_size.
  std::uint64_t size = kind == 'm' ? 0 : static_cast<std::uint64_t>(st.st_blocks) * 512;
  // The modification time is in whole seconds but the change time in nanoseconds: 2 s and 5 ns
  // become 2000000005.
  return std::string("E\t") + kind + "\t" + std::to_string(size) + "\t" + std::to_string(st.st_size) + "\t" +
         std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" + std::to_string(st.st_nlink) + "\t" +
         std::to_string(st.st_mtim.tv_sec) + "\t" +
         std::to_string(st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec) + "\t" + name + "\n";
}

TEST(AgentEntries, EveryEntryFolderByFolder) {
  if (windows_program()) GTEST_SKIP() << "the facts are compared with what Linux says";
  TempDir dir;
  std::string root = dir / "root";
  make_dirs(root + "/sub/inner");
  write_file(root + "/sub/inner/deep", 10);
  write_file(root + "/tab\there", 50000);
  make_symlink("tab\there", root + "/link");
  RunResult r = run({"--agent", "entries", root}, {.env = {{"HSC_THREADS", "1"}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Progress comes every 300 ms and at the end; the rest is fixed.
  std::string rest, last_progress;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("P\t")) {
      last_progress = line;
    } else {
      rest += line + "\n";
    }
  }
  // One listing's order is the folder's own: subfolders first, then the rest
  // as listed; the fixture's root holds one of each.
  std::string expected = entry_line('d', root, root) + "L\t0\t1\n" + entry_line('d', root + "/sub", "sub");
  // The path holds a real TAB, for lstat; the name holds a backslash and a t, as the stream writes
  // it.
  std::string tab = entry_line('f', root + "/tab\there", "tab\\there"), link = entry_line('l', root + "/link", "link");
  // Fatal, because substr below throws std::out_of_range when rest is shorter than expected.
  ASSERT_TRUE(rest.starts_with(expected)) << rest;
  // The two lines may come in either order, but their joint length is fixed, so this cut takes
  // exactly both.
  std::string files = rest.substr(expected.size(), tab.size() + link.size());
  EXPECT_TRUE(files == tab + link || files == link + tab) << files;
  // L opens a folder's block with its number and its flags. The root is 0, sub was the next folder
  // to get a record and is 1, inner is 2. D closes the stream.
  EXPECT_EQ(rest.substr(expected.size() + files.size()),
            "L\t1\t1\n" + entry_line('d', root + "/sub/inner", "inner") + "L\t2\t1\n" +
                entry_line('f', root + "/sub/inner/deep", "deep") + "D\n");
  // Two files are counted, deep and the one with the TAB, but not the link. The sum takes in the
  // subfolders' own blocks and leaves out the root's.
  EXPECT_EQ(last_progress, "P\t2\t" + std::to_string(disk_size(root + "/sub") + disk_size(root + "/sub/inner") +
                                                       disk_size(root + "/sub/inner/deep") +
                                                       disk_size(root + "/tab\there")) +
                               "\t0");
  EXPECT_TRUE(r.out.ends_with("D\n"));
}

// The records other than progress, and the last progress record.
std::pair<std::string, std::string> entries_and_progress(const std::string& out) {
  // How many progress records come depends on timing, so they are set apart to let the rest be
  // compared whole. last_progress stays empty when there was none.
  std::string rest, last_progress;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("P\t")) {
      last_progress = line;
    } else {
      rest += line + "\n";
    }
  }
  return {rest, last_progress};
}

// An entry an exclusion matched: its facts, sizes 0.
std::string left_out_line(const std::string& path, const std::string& name) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return "E\tx\t0\t0\t" + std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
         std::to_string(st.st_nlink) + "\t" + std::to_string(st.st_mtim.tv_sec) + "\t" +
         std::to_string(st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec) + "\t" + name + "\n";
}

// Each folder of the fixture enters at most one subfolder and lists at
// most one file, so the stream has one order: a folder's left-out entries
// come last in its block, its subfolders' before its files'.
TEST(AgentEntries, ExcludedEntriesAreListedAndNotEntered) {
  if (windows_program()) GTEST_SKIP() << "the facts are compared with what Linux says";
  TempDir dir;
  std::string root = dir / "root";
  make_dirs(root + "/keep/cache/deep");
  make_dirs(root + "/build/out");
  make_dirs(root + "/other/build");
  write_file(root + "/keep/cache/deep/f", 5000);
  write_file(root + "/build/out/g", 5000);
  write_file(root + "/keep/a.o", 100);
  write_file(root + "/keep/data", 200);
  write_file(root + "/tmp", 300);
  // "*.o" matches a name, "keep/cache" a path of two parts, and "/build" is tied to the scanned
  // folder. "tmp/" asks for a folder, so the file tmp stays in. "other" leaves out a whole folder,
  // so other/build is not reached.
  std::vector<std::string> args = {"--agent", "entries", root, "--exclude", "*.o", "--exclude", "keep/cache",
                                   "--exclude", "/build", "--exclude", "tmp/", "--exclude", "other"};
  RunResult r = run(args, {.env = {{"HSC_THREADS", "1"}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto [rest, last_progress] = entries_and_progress(r.out);
  // Left-out folders get a record but no L block, so only 0 and 1 appear. The order of build and
  // other is the file system's, so it is taken from the output; if one were absent, the comparison
  // would still fail.
  EXPECT_EQ(rest, entry_line('d', root, root) + "L\t0\t1\n" + entry_line('d', root + "/keep", "keep") +
                      entry_line('f', root + "/tmp", "tmp") +
                      // build and other, in the order the folder lists them
                      (rest.find("\tother\n") < rest.find("\tbuild\n")
                           ? left_out_line(root + "/other", "other") + left_out_line(root + "/build", "build")
                           : left_out_line(root + "/build", "build") + left_out_line(root + "/other", "other")) +
                      "L\t1\t1\n" + entry_line('f', root + "/keep/data", "data") +
                      left_out_line(root + "/keep/cache", "cache") + left_out_line(root + "/keep/a.o", "a.o") + "D\n");
  // What was left out is not counted.
  EXPECT_EQ(last_progress,
            "P\t2\t" + std::to_string(disk_size(root + "/keep") + disk_size(root + "/tmp") + disk_size(root + "/keep/data")) +
                "\t0");

  // A walk never enters another file system: asking for it changes nothing.
  args.push_back("--one-file-system");
  RunResult same = run(args, {.env = {{"HSC_THREADS", "1"}}});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(entries_and_progress(same.out), entries_and_progress(r.out));

  // Without exclusions the same folder is walked whole.
  RunResult whole = run({"--agent", "entries", root}, {.env = {{"HSC_THREADS", "1"}}});
  EXPECT_EQ(whole.out.find("E\tx\t"), std::string::npos);
  // g lies in build/out, so its record shows that both folders were entered.
  EXPECT_NE(whole.out.find("\tg\n"), std::string::npos);
}

// A folder scanned again on its own matches the patterns as it did within
// the whole scan, given its path below the whole.
TEST(AgentEntries, ABaseGivesThePathsBelowTheWhole) {
  if (windows_program()) GTEST_SKIP() << "the facts are compared with what Linux says";
  TempDir dir;
  std::string root = dir / "root";
  make_dirs(root + "/a/b/cache");
  write_file(root + "/a/b/data", 100);
  struct Case {
    std::vector<std::string> options;
    bool cache_left_out;
  };
  // Without a base the walk knows cache just as "cache", so "/a/b/cache" fails; with base a/b it
  // is "a/b/cache". Slashes around the base make no difference. A leading slash ties a pattern to
  // the top, so "/b/cache" fails where "b/cache" matches the end of the path. A bare name matches
  // even under the unrelated base x.
  const Case cases[] = {
      {{"--exclude", "/a/b/cache"}, false},
      {{"--exclude", "/a/b/cache", "--base", "a/b"}, true},
      {{"--exclude", "/a/b/cache", "--base", "/a/b/"}, true},
      {{"--exclude", "a/b/cache", "--base", "a/b"}, true},
      {{"--exclude", "b/cache", "--base", "a/b"}, true},
      {{"--exclude", "/b/cache", "--base", "a/b"}, false},
      {{"--exclude", "cache", "--base", "x"}, true},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = {"--agent", "entries", root + "/a/b"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run(args, {.env = {{"HSC_THREADS", "1"}}});
    ASSERT_EQ(r.status, 0) << r.err;
    auto [rest, last_progress] = entries_and_progress(r.out);
    // The kind tells the outcome: x for left out, d for an ordinary folder. The whole line is
    // searched for, so wrong facts fail as well.
    std::string cache = c.cache_left_out ? left_out_line(root + "/a/b/cache", "cache")
                                         : entry_line('d', root + "/a/b/cache", "cache");
    EXPECT_NE(rest.find(cache), std::string::npos) << rest;
  }
}

TEST(AgentEntries, AFolderThatCannotBeListedIsStillOneScan) {
  TempDir dir;
  RunResult r = run({"--agent", "entries", dir / "missing"});
  EXPECT_EQ(r.status, 0);
  // There is nothing to read facts from, so they are fixed: zeros, a link count of 1 and the path
  // as given. The folder still gets its block, with flags 3, and the stream its closing D.
  EXPECT_TRUE(r.out.starts_with("E\td\t0\t0\t0\t0\t1\t0\t0\t" + dir / "missing" + "\n")) << r.out;
  EXPECT_NE(r.out.find("\nL\t0\t3\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("D\n"));
}

}  // namespace
}  // namespace hsc::test
