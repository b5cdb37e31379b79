// What hoardscanner-app's scans leave out: --exclude, --exclude-from and
// --one-file-system on export, save, dupes and the window's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_run.h"

namespace hsc::test {
namespace {

TEST(AppExclusions, UsageErrors) {
  TempDir dir;
  const std::string tree = dir / "tree";
  make_dirs(tree);
  // The open cases below name this file. It exists but is no scan, and the message expected is
  // still the one about the options.
  write_text(dir / "patterns", "*.o\n");
  // An empty value after "=" counts as no value at all, with the same message. The misspelt
  // --exclude-froms makes sure that an option is matched whole and not by how it starts.
  const UsageCase cases[] = {
      {{"save", tree, "--exclude"}, "--exclude needs a pattern"},
      {{"export", tree, "--exclude="}, "--exclude needs a pattern"},
      {{"dupes", tree, "--exclude-from"}, "--exclude-from needs a file of patterns"},
      {{"dupes", tree, "--exclude-from="}, "--exclude-from needs a file of patterns"},
      {{tree, "--no-browser", "--exclude"}, "--exclude needs a pattern"},
      {{"open", dir / "patterns", "--exclude", "*.o"},
       "open shows a scan already made: it takes no --exclude, --exclude-from or --one-file-system"},
      {{"open", dir / "patterns", "-x"},
       "open shows a scan already made: it takes no --exclude, --exclude-from or --one-file-system"},
      {{"history", "--exclude", "*.o"}, "unknown option '--exclude'"},
      {{"diff", "1", "2", "-x"}, "unknown option '-x'"},
      {{"save", tree, "--exclude-froms", "x"}, "unknown option '--exclude-froms'"},
  };
  // These cases come before the skip below, which returns from the test, so they run for the
  // Windows program too.
  expect_usage_errors(dir, cases);

  // A file of patterns that cannot be read says why, before any scan.
  if (windows_program()) GTEST_SKIP() << "the reasons are the system's own words";
  // Two ways to fail: a file that does not exist, and a folder, which exists but cannot be read as
  // a file. Each is tried on different commands, and the system's reason ends the message.
  const UsageCase unreadable[] = {
      {{"export", tree, "--exclude-from", dir / "missing"},
       "cannot read the patterns in " + dir / "missing" + ": No such file or directory"},
      {{"save", tree, "--exclude-from=" + dir / "missing"},
       "cannot read the patterns in " + dir / "missing" + ": No such file or directory"},
      {{"dupes", tree, "--exclude-from", tree}, "cannot read the patterns in " + tree + ": Is a directory"},
      {{tree, "--no-browser", "--exclude-from", tree}, "cannot read the patterns in " + tree + ": Is a directory"},
  };
  expect_usage_errors(dir, unreadable);
}

// The names an export lists, and those it marks as left out by a pattern,
// each sorted.
struct Listed {
  // Vectors rather than sets, so that two folders called "build" count twice. An entry that was
  // left out is in both lists, as the export still names it.
  std::vector<std::string> names, excluded;
};

Listed listed(const std::string& json) {
  Listed out;
  std::istringstream lines(json);
  // This relies on the export putting each entry on a line of its own: a second name on the same
  // line would be missed.
  for (std::string line; std::getline(lines, line);) {
    const std::string key = "{\"name\":\"";
    std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    // The name runs from behind the nine characters of the key to the next quote. Escapes are not
    // undone, so a name with a quote in it would be cut short.
    std::string name = line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
    // The mark is looked for on the entry's own line, and its value must be "pattern": an entry
    // left out for another reason would count as a plain name.
    if (line.find(",\"excluded\":\"pattern\"") != std::string::npos) out.excluded.push_back(name);
    out.names.push_back(name);
  }
  // Sorted, the lists can be compared with fixed ones whatever order the folders were read in.
  std::sort(out.names.begin(), out.names.end());
  std::sort(out.excluded.begin(), out.excluded.end());
  return out;
}

TEST(AppExclusions, ExportLeavesOutWhatThePatternsMatch) {
  TempDir dir;
  const std::string tree = dir / "tree";
  make_dirs(tree + "/keep");
  make_dirs(tree + "/build/out");
  // A second "build", below src, tells apart patterns that match at any depth from those tied to
  // the top folder.
  make_dirs(tree + "/src/build");
  make_dirs(tree + "/cache");
  write_file(tree + "/keep/data", 100);
  write_file(tree + "/keep/a.o", 100);
  write_file(tree + "/build/out/g", 100);
  write_file(tree + "/src/build/h", 100);
  write_file(tree + "/tmp", 100);
  write_file(tree + "/cache/c", 100);
  // The file mixes a comment, an empty line, a line of blanks and a line ending in "\r\n". Its
  // case expects just a.o and the top build to go, so the "\r" must not stay part of "*.o", or a.o
  // would be kept.
  write_text(dir / "patterns", "# objects and the top build\n\n*.o\r\n  \n/build\n");
  const std::string root = shown(tree);
  // Kept in sorted order, as listed() returns it. The scanned folder itself is listed by its whole
  // path, which sorts before the lower-case names.
  const std::vector<std::string> every = {root,    "a.o",  "build", "build", "c",   "cache",
                                          "data",  "g",    "h",     "keep",  "out", "src", "tmp"};
  // Takes out one entry for each name given and keeps the order. Each name must be in the full
  // list, since erasing at end() is undefined. An excluded entry itself stays in the names: what
  // goes is whatever lies below it.
  auto without = [&](std::vector<std::string> gone) {
    std::vector<std::string> names = every;
    for (const std::string& g : gone) names.erase(std::find(names.begin(), names.end(), g));
    return names;
  };
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> excluded;  // sorted
    std::vector<std::string> names;     // sorted
  };
  // "build" matches both folders, so out, g and h go; "/build" matches the top one, so h stays.
  // "tmp/" matches nothing because tmp is a file. In the last case a.o is missing from the names
  // but is not marked: it lies in keep, which is left out as a whole, so the pattern for it never
  // comes to bear.
  const Case cases[] = {
      {{}, {}, every},
      {{"-x"}, {}, every},
      {{"--one-file-system"}, {}, every},
      // A name at any depth.
      {{"--exclude", "*.o"}, {"a.o"}, every},
      {{"--exclude", "build"}, {"build", "build"}, without({"out", "g", "h"})},
      // A path from any folder down, or from the folder itself.
      {{"--exclude", "/build"}, {"build"}, without({"out", "g"})},
      {{"--exclude", "src/build"}, {"build"}, without({"h"})},
      {{"--exclude", "build/out"}, {"out"}, without({"g"})},
      // Folders only.
      {{"--exclude", "tmp/"}, {}, every},
      {{"--exclude", "tmp"}, {"tmp"}, every},
      // Several, in every form.
      {{"--exclude", "*.o", "--exclude=cache"}, {"a.o", "cache"}, without({"c"})},
      {{"--exclude-from", dir / "patterns"}, {"a.o", "build"}, without({"out", "g"})},
      {{"--exclude-from=" + dir / "patterns", "--exclude", "keep"}, {"build", "keep"}, without({"out", "g", "a.o", "data"})},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = {"export", tree};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run_app(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Listed l = listed(r.out);
    EXPECT_EQ(l.excluded, c.excluded) << r.out;
    EXPECT_EQ(l.names, c.names) << r.out;
  }
}

// ncdu reads what was left out as its own.
TEST(AppExclusions, NcduReadsTheEntriesLeftOut) {
  if (!std::filesystem::exists("/usr/bin/ncdu")) GTEST_SKIP() << "ncdu is not installed";
  TempDir dir;
  const std::string tree = dir / "tree";
  make_dirs(tree + "/skip/deep");
  write_file(tree + "/skip/deep/f", 100);
  write_file(tree + "/main.o", 100);
  write_file(tree + "/main.c", 100);
  // Written to a file, because ncdu is then given the scan by its name.
  RunResult ours = run_app(dir, {"export", tree, "--exclude", "skip", "--exclude", "*.o", "-o", dir / "scan.json"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  RunOptions options;
  options.program = "/usr/bin/ncdu";
  // ncdu loads our export and writes its own to standard output. The marks found there have passed
  // through its reader, so they show that it understood them.
  RunResult theirs = run({"-f", dir / "scan.json", "-o", "-"}, options);
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  Listed l = listed(theirs.out);
  EXPECT_EQ(l.excluded, (std::vector<std::string>{"main.o", "skip"})) << theirs.out;
  // Neither deep nor f may turn up: the export stops at skip, so ncdu cannot know what was in it.
  EXPECT_EQ(l.names, (std::vector<std::string>{shown(tree), "main.c", "main.o", "skip"})) << theirs.out;
}

TEST(AppExclusions, SaveSaysHowManyWereLeftOut) {
  TempDir dir;
  const std::string tree = dir / "tree";
  make_dirs(tree + "/skip");
  write_file(tree + "/skip/f", 100);
  write_file(tree + "/a.o", 100);
  write_file(tree + "/b.o", 100);
  write_file(tree + "/kept", 100);
  RunResult r = run_app(dir, {"save", tree, "--exclude", "*.o", "--exclude", "/skip/"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The three are a.o, b.o and the folder skip, which counts once. The file in it is in neither
  // number, which leaves kept as the one file.
  EXPECT_TRUE(r.out.ends_with(" in 1 files, 3 excluded)\n")) << r.out;
  RunResult plain = run_app(dir, {"save", tree});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Without patterns the closing bracket follows the files directly, so a ", 0 excluded" would
  // fail here.
  EXPECT_TRUE(plain.out.ends_with(" in 4 files)\n")) << plain.out;
}

// A folder left out since the scan before shows as such in what grew.
TEST(AppExclusions, DiffShowsAnEntryLeftOutSinceTheScanBefore) {
  TempDir dir;
  const std::string tree = dir / "tree";
  make_dirs(tree + "/big");
  write_file(tree + "/big/f", 300000);
  // Exports serve as the two scans, since diff takes files as well as saved scans.
  ASSERT_EQ(run_app(dir, {"export", tree, "-o", dir / "before.json"}).status, 0);
  ASSERT_EQ(run_app(dir, {"export", tree, "--exclude", "big", "-o", dir / "after.json"}).status, 0);
  RunResult text = run_app(dir, {"diff", dir / "before.json", dir / "after.json"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The one name gives two entries, since a folder and an excluded entry are not matched as the
  // same thing: the folder, with its slash, is gone, and an entry without one is new.
  EXPECT_NE(text.out.find("  big/  (removed)\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  big  (excluded)  (new)\n"), std::string::npos) << text.out;
  RunResult json = run_app(dir, {"diff", dir / "before.json", dir / "after.json", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"name\":\"big\",\"kind\":\"excluded\",\"change\":\"new\""), std::string::npos)
      << json.out;
}

// The paths of the files that `dupes --json` groups, sorted.
std::vector<std::string> grouped_paths(const std::string& json, const std::string& root) {
  std::vector<std::string> paths;
  // The opening quote ties the match to the start of a string, so the folder's path in the middle
  // of another string is passed over.
  const std::string start = "\"" + root;
  for (std::size_t at = json.find(start); at != std::string::npos; at = json.find(start, at + 1)) {
    // Starts behind the opening quote and ends before the closing one. Nothing is unescaped, so
    // the test below uses names that JSON writes as they are.
    paths.push_back(json.substr(at + 1, json.find('"', at + 1) - at - 1));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(AppExclusions, DupesDropsFilesBelowWhatIsLeftOut) {
  if (windows_program()) GTEST_SKIP() << "the JSON escapes Windows paths' separators";
  TempDir dir;
  const std::string tree = dir / "tree";
  for (const char* folder : {"/a", "/skip/deep", "/b"}) make_dirs(tree + folder);
  // With one content for all four files, a run without patterns puts them in a single group, and
  // what a pattern leaves out is simply missing from it.
  for (const char* file : {"a/1", "skip/deep/2", "b/3.bak", "b/4"}) write_text(tree + "/" + file, "the same content\n");
  const std::string root = shown(tree);
  // Turns short names into the full paths that dupes prints, sorted as grouped_paths() sorts them,
  // since the two are compared in order.
  auto paths = [&](std::vector<std::string> relative) {
    for (std::string& p : relative) p = walked(root, p);
    std::sort(relative.begin(), relative.end());
    return relative;
  };
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> grouped;
  };
  // "deep/" takes out 2 by the folder it is in, and "/b" takes both files of b at once. "[ab]"
  // matches the folders a and b by their one-letter names, so just skip/deep/2 is left.
  const Case cases[] = {
      {{}, paths({"a/1", "skip/deep/2", "b/3.bak", "b/4"})},
      {{"-x"}, paths({"a/1", "skip/deep/2", "b/3.bak", "b/4"})},
      {{"--exclude", "skip"}, paths({"a/1", "b/3.bak", "b/4"})},
      {{"--exclude", "deep/"}, paths({"a/1", "b/3.bak", "b/4"})},
      {{"--exclude", "*.bak", "--exclude=skip"}, paths({"a/1", "b/4"})},
      {{"--exclude", "/b"}, paths({"a/1", "skip/deep/2"})},
      {{"--exclude", "b/4", "--exclude", "a/1"}, paths({"skip/deep/2", "b/3.bak"})},
      {{"--exclude", "[ab]"}, {}},  // one file left: no group
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = {"dupes", tree, "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run_app(dir, args);
    // Needed before the paths are compared: the last case expects none, and so would match the
    // empty output of a failed run.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(grouped_paths(r.out, root), c.grouped) << r.out;
  }
}

}  // namespace
}  // namespace hsc::test
