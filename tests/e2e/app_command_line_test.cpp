// hoardscanner-app's command line as people type it: sizes with units,
// folders relative to the current one, and what a usage error says.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/app_run.h"

namespace hsc::test {
namespace {

// The sizes of the groups in `dupes --json` output.
std::set<std::uint64_t> group_sizes(const std::string& json) {
  // Being a set, it merges two groups of one size: it tells which sizes were reported, not how
  // many groups there were.
  std::set<std::uint64_t> sizes;
  // The opening brace is part of the key, so a match has to be an object that starts with its
  // size.
  const std::string key = "{\"size\": ";
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    // The substring runs to the end of the output, but stoull stops at the first character that is
    // not a digit, here the comma after the size.
    sizes.insert(std::stoull(json.substr(at + key.size())));
  }
  return sizes;
}

TEST(AppCommandLine, UsageErrorSaysWhatAndWhereHelpIs) {
  TempDir dir;
  const std::string tree = dir / "tree";
  make_dirs(tree);
  // The message has two forms: it ends here when the value is missing, and goes on with ", not
  // '...'" when a value was given but cannot be read as a size.
  const std::string want_size = "--min-size needs a size, such as 4096, 10k or 1M";
  // The two sizes refused as too large are both exactly 2^64, one more than 64 bits hold:
  // 18446744073709551616 written out, and 16777216t as 2^24 times 2^40. The second has few digits
  // and overflows when the unit is applied.
  const UsageCase cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{tree, tree, "--no-browser"}, "one folder only: '" + tree + "' is one too many"},
      {{"open"}, "open needs a file"},
      {{"dupes"}, "dupes needs a folder"},
      {{"dupes", tree, "--min-size"}, want_size},
      {{"dupes", tree, "--min-size", "10x"}, want_size + ", not '10x'"},
      {{"dupes", tree, "--min-size=1.5M"}, want_size + ", not '1.5M'"},
      {{"dupes", tree, "--min-size=-1"}, want_size + ", not '-1'"},
      {{"dupes", tree, "--min-size=1KiB"}, want_size + ", not '1KiB'"},
      {{"dupes", tree, "--min-size=M"}, want_size + ", not 'M'"},
      {{"dupes", tree, "--min-size", "18446744073709551616"},
       "--min-size 18446744073709551616 is more than any file can hold"},
      {{"dupes", tree, "--min-size", "16777216t"}, "--min-size 16777216t is more than any file can hold"},
      {{"dupes", tree, "--trash", "--keep", "first-in=" + dir.path()},
       "--keep first-in=" + dir.path() + ": not a folder inside " + tree},
      {{"save", tree, "--keep", "0"}, "--keep needs a number of scans, 1 or more, not '0'"},
      {{"diff", "1"}, "diff needs two scans to compare: old and new"},
  };
  expect_usage_errors(dir, cases);
  // Asked for, the help is whole.
  RunResult help = run_app(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Checking the first line and the last catches help that is cut short at either end, while the
  // text between them can change without touching this test.
  EXPECT_TRUE(help.out.starts_with("usage: hoardscanner-app dupes <folder> [--min-size <size>]")) << help.out;
  EXPECT_TRUE(help.out.ends_with("open     shows an exported scan in the window, read-only\n")) << help.out;
}

TEST(AppCommandLine, MinSizeTakesUnitsOf1024) {
  TempDir dir;
  const std::string tree = dir / "tree";
  // Two equal files of each size, each size its own content.
  const std::uint64_t sizes[] = {1023, 1024, 1048575, 1048576};
  make_dirs(tree + "/one");
  make_dirs(tree + "/two");
  // Going up by one letter per size, the fill gives 'a' to 'd', and the files in "one" and "two"
  // with the same name stay equal.
  char fill = 'a';
  for (std::uint64_t size : sizes) {
    write_file(tree + "/one/" + std::to_string(size), size, fill);
    write_file(tree + "/two/" + std::to_string(size), size, fill);
    ++fill;
  }
  // The sizes lie on both sides of 1k and 1M, and the limit itself is kept: 1024 keeps the
  // 1024-byte pair, 1025 drops it. With units, 1023k is 1047552 and still keeps 1048575, while
  // 1024K is 1048576 and drops it. A unit of 1000 would fail here, as 1k would then keep the
  // 1023-byte pair.
  const std::pair<std::string, std::set<std::uint64_t>> cases[] = {
      {"0", {1023, 1024, 1048575, 1048576}},
      {"1023", {1023, 1024, 1048575, 1048576}},
      {"1024", {1024, 1048575, 1048576}},
      {"1k", {1024, 1048575, 1048576}},
      {"1K", {1024, 1048575, 1048576}},
      {"1025", {1048575, 1048576}},
      {"1023k", {1048575, 1048576}},
      {"1024K", {1048576}},
      {"1m", {1048576}},
      {"1M", {1048576}},
      {"1048577", {}},
      {"1G", {}},
      {"1t", {}},
  };
  for (const auto& [given, kept] : cases) {
    SCOPED_TRACE(given);
    RunResult r = run_app(dir, {"dupes", tree, "--json", "--min-size", given});
    // The status has to be checked first: output without groups gives an empty set, which is just
    // what the last three cases expect, so a failed run could pass for a right answer.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(group_sizes(r.out), kept) << r.out;
    // Both spellings of the option must give the same output to the byte, so the joined form needs
    // no expected sizes of its own.
    RunResult joined = run_app(dir, {"dupes", tree, "--json", "--min-size=" + given});
    EXPECT_EQ(joined.out, r.out);
  }
}

TEST(AppCommandLine, RelativeFoldersStartAtTheCurrentFolder) {
  TempDir dir;
  make_dirs(dir / "work/sub");
  // Equal files, so that the dupes run at the end has one group to find, of size 40000.
  write_file(dir / "work/sub/a.bin", 40000, 'a');
  write_file(dir / "work/sub/b.bin", 40000, 'a');
  write_text(dir / "work/plain", "x");
  const std::string whole = shown(dir / "work/sub");

  // The window: a folder that is not there is named whole.
  const std::pair<std::string, std::string> window_cases[] = {
      {"missing", shown(dir / "work/missing") + " does not exist"},
      {"./missing/", shown(dir / "work/missing") + " does not exist"},
      {"sub//missing", shown(dir / "work/sub/missing") + " does not exist"},
      {"plain", shown(dir / "work/plain") + " is not a folder"},
  };
  // The message must hold the cleaned path, not the typed one: "./missing/" loses its leading "./"
  // and its last slash, and "sub//missing" its doubled slash.
  for (const auto& [typed, message] : window_cases) {
    SCOPED_TRACE(typed);
    // The last argument is the current folder of the program, which the typed path is taken from.
    RunResult r = run_app(dir, {typed, "--no-browser"}, dir / "work");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hoardscanner-app: " + message + "\n");
  }

  // save and history: the scan is the folder's, however it was typed.
  for (const char* typed : {"sub", "./sub/", "sub/../sub"}) {
    SCOPED_TRACE(typed);
    RunResult saved = run_app(dir, {"save", typed}, dir / "work");
    EXPECT_EQ(saved.status, 0) << saved.err;
  }
  RunResult history = run_app(dir, {"history", "sub"}, dir / "work");
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find(whole), std::string::npos) << history.out;
  // Here the folder is given whole and no current folder is passed. Equal output means that "sub"
  // and the full path lead to the same saved scans.
  RunResult by_whole = run_app(dir, {"history", dir / "work/sub"});
  EXPECT_EQ(by_whole.out, history.out);

  // dupes finds the same groups from a relative folder.
  RunResult relative = run_app(dir, {"dupes", "sub", "--json"}, dir / "work");
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_EQ(group_sizes(relative.out), std::set<std::uint64_t>{40000}) << relative.out;
}

}  // namespace
}  // namespace hsc::test
