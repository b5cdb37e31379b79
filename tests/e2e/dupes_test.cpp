// The duplicate commands of the agent as the front end uses them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "agent/records.h"
#include "support/fixture.h"
#include "support/records.h"
#include "support/run.h"

namespace hsc::test {
namespace {

// What one dupes-list run printed, split by record type, so that a test can compare candidates
// without regard to their order and still check how the stream ends.
struct ListResult {
  std::vector<std::string> candidates;  // "size path", sorted
  std::vector<std::string> progress;
  // Records in the order printed, with their fields joined by TABs again; the tests find the
  // closing ones by position.
  std::vector<std::string> all;
};

// Runs the program and expects a quiet success before splitting its output. The checks are EXPECT
// ones because gtest's ASSERT macros cannot be used in a function that returns a value.
ListResult dupes_list(const std::vector<std::string>& args) {
  RunResult r = run(args);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  ListResult result;
  for (const auto& fields : parse_records(r.out)) {
    std::string line = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i) line += "\t" + fields[i];
    result.all.push_back(line);
    // A candidate has the size as its second field and the escaped path as its last, so "F",
    // "65536", ..., "/r/a" becomes "65536 /r/a".
    if (fields[0] == "F") {
      EXPECT_EQ(fields.size(), 7u);
      result.candidates.push_back(fields[1] + " " + unescape_field(fields.back()));
    } else if (fields[0] == "P") {
      result.progress.push_back(line);
    }
  }
  // This compares text, not numbers: "100000 x" would stand before "2000 y". The expected lists
  // below must be written in that order.
  std::sort(result.candidates.begin(), result.candidates.end());
  return result;
}

TEST(DupesList, CandidatesProgressAndEnd) {
  TempDir dir;
  std::string root = dir / "root";
  make_dirs(root + "/.git");
  make_dirs(root + "/Pics.Bundle");
  make_dirs(root + "/sub");
  // Both files are large enough to be candidates but are missing from the expected candidates and
  // totals: a folder named .git or ending in .Bundle is passed over whole.
  write_file(root + "/.git/packed", 100000);
  write_file(root + "/Pics.Bundle/img", 100000);
  // The two sizes stand on either side of the default minimum: 65536 is taken, 65535 is not.
  write_file(root + "/sub/exact", 65536);
  write_file(root + "/sub/below", 65535);
  write_file(root + "/one", 1);
  write_file(root + "/empty", 0);
  // Windows has no TAB in names, and wine follows links to folders.
  std::string odd = windows_program() ? "odd name" : "tab\tname";
  write_file(root + "/" + odd, 2000);
  // Were the link followed, the two files in sub would be counted twice and progress would say 7
  // files instead of 5.
  if (!windows_program()) make_symlink(root + "/sub", root + "/link");

  ListResult standard = dupes_list({"--agent", "dupes-list", root});
  EXPECT_EQ(standard.candidates, (std::vector<std::string>{"65536 " + walked(root, "sub/exact")}));
  ASSERT_GE(standard.all.size(), 2u);
  EXPECT_EQ(standard.all.back(), "D");
  // Progress counts files below the minimum as well: five files, the empty one included, with
  // 65536 + 65535 + 1 + 0 + 2000 = 133072 bytes.
  EXPECT_EQ(standard.all[standard.all.size() - 2], "P\t5\t" + std::to_string(65536 + 65535 + 1 + 0 + 2000));

  // Even a minimum of 0 leaves the empty file out, so four candidates remain of the five files.
  ListResult zero = dupes_list({"--agent", "dupes-list", root, "0"});
  EXPECT_EQ(zero.candidates, (std::vector<std::string>{"1 " + walked(root, "one"), "2000 " + walked(root, odd),
                                                       "65535 " + walked(root, "sub/below"),
                                                       "65536 " + walked(root, "sub/exact")}));
  // A leading plus sign is accepted and a further argument changes nothing; the files of 2000,
  // 65535 and 65536 bytes pass.
  ListResult thousand = dupes_list({"--agent", "dupes-list", root, "+1000", "ignored"});
  EXPECT_EQ(thousand.candidates.size(), 3u);
  // A minimum that is no plain number falls back to the default and is not an error.
  ListResult unreadable_min = dupes_list({"--agent", "dupes-list", root, "1k"});
  EXPECT_EQ(unreadable_min.candidates, standard.candidates);
}

TEST(DupesList, EmptyFolderEndsWithZeroProgress) {
  TempDir dir;
  ListResult r = dupes_list({"--agent", "dupes-list", dir.path()});
  ASSERT_GE(r.all.size(), 2u);
  EXPECT_EQ(r.all.back(), "D");
  // How many progress records come is left open, but whichever come must show zero files and zero
  // bytes.
  for (const std::string& p : r.progress) EXPECT_EQ(p, "P\t0\t0");
}

TEST(DupesList, NotAFolder) {
  TempDir dir;
  write_file(dir / "file", 10);
  // The message repeats the path as it was given, and it is the same for a file as for a path that
  // does not exist.
  for (std::string path : {dir / "file", dir / "missing", std::string("")}) {
    RunResult r = run({"--agent", "dupes-list", path});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, path + " is not a folder\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(DupesList, GoneReaderDoesNotStopTheWalk) {
  TempDir dir;
  // Fifty files above the minimum make sure there are records to write when nobody can take them.
  for (int i = 0; i < 50; ++i) write_file(dir / ("f" + std::to_string(i)), 70000);
  for (RunOptions options : {RunOptions{.close_stdout = true}, RunOptions{.broken_stdout = true}}) {
    RunResult r = run({"--agent", "dupes-list", dir.path(), "1"}, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Under wine the words of system messages differ from Windows's; only the
// "(os error N)" part is compared there.
std::string os_error_codes_only(const std::string& out) {
  if (!windows_program()) return out;
  // "X", TAB, "Access is denied. (os error 5)" becomes "X", TAB, "(os error 5)". The pattern
  // cannot cross a line end, and replies without an error number, such as "bad request", stay
  // whole.
  return std::regex_replace(out, std::regex("X\t[^\n]* \\(os error"), "X\t(os error");
}

TEST(DupesHash, OneReplyPerRequestInOrder) {
  TempDir dir;
  bool windows = windows_program();
  // A name with a TAB, sent escaped; Windows has none, so a space there.
  std::string odd = windows ? "sp ace" : "tab\there";
  write_text(dir / "abc", "abc");
  write_text(dir / odd, "abc");
  make_dirs(dir / "folder");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  // A request is a mode, the expected size and the escaped path. A CR before the LF and a plus
  // sign before the size are accepted; a blank line and the unknown mode F are bad requests. Size
  // 4 for a file of 3 bytes counts as a change, and the fifo must be refused without waiting for a
  // writer.
  std::string input = "f\t3\t" + dir / "abc" + "\n" +
                      "m\t3\t" + dir / "abc" + "\r\n" +
                      "s\t3\t" + escape_field(dir / odd) + "\n" +
                      "\n" +
                      "F\t3\t" + dir / "abc" + "\n" +
                      "f\t4\t" + dir / "abc" + "\n" +
                      "f\t0\t" + dir / "folder" + "\n" +
                      "f\t0\t" + dir / "fifo" + "\n" +
                      "f\t0\t\n" +
                      "p\t+3\t" + dir / "abc";  // the last line may lack its LF
  RunResult r = run({"--agent", "dupes-hash"}, {.stdin_data = input});
  // Replies carry no path, so a caller can match them to requests by order alone. The m and s
  // digests are the well-known MD5 and SHA-1 of "abc"; p and f agree on so short a file.
  EXPECT_EQ(os_error_codes_only(r.out),
            os_error_codes_only(std::string("H\t06b05ab6733a618578af5f94892f3950\n"
                                            "H\t900150983cd24fb0d6963f7d28e17f72\n"
                                            "H\ta9993e364706816aba3e25717850c26c9cd0d89d\n"
                                            "X\tbad request\n"
                                            "X\tbad request\n"
                                            "X\tchanged while comparing\n") +
                                (windows ? "X\tAccess is denied. (os error 5)\n" : "X\tIs a directory (os error 21)\n") +
                                "X\tnot a regular file\n" +
                                (windows ? "X\tThe system cannot find the path specified. (os error 3)\n"
                                         : "X\tNo such file or directory (os error 2)\n") +
                                "H\t06b05ab6733a618578af5f94892f3950\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(DupesHash, InputEndsTheLoop) {
  TempDir dir;
  write_text(dir / "abc", "abc");
  std::string good = "f\t3\t" + dir / "abc" + "\n";
  struct Case {
    std::string label, input, out;
  };
  // The last column is the whole of standard output. The line with the byte FF gets no reply, and
  // neither does the good request after it, whereas a line of 3 << 20 = 3145728 bytes costs one
  // "bad request" and the loop goes on.
  const Case cases[] = {
      {"no input", "", ""},
      {"invalid UTF-8 stops before its reply", good + "f\t3\t/bad\xFF\n" + good, "H\t06b05ab6733a618578af5f94892f3950\n"},
      // A line of over a mebibyte is refused unread, and the next is served.
      {"over-long line", "f\t3\t" + std::string(3 << 20, 'a') + "\n" + good,
       "X\tbad request\nH\t06b05ab6733a618578af5f94892f3950\n"},
      {"over-long line without its LF", good + std::string(3 << 20, '\t'),
       "H\t06b05ab6733a618578af5f94892f3950\nX\tbad request\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = run({"--agent", "dupes-hash"}, {.stdin_data = c.input});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0);
  }
  // A reply that cannot be delivered is no failure either.
  RunResult closed = run({"--agent", "dupes-hash"}, {.stdin_data = good, .close_stdout = true});
  EXPECT_EQ(closed.status, 0);
}

}  // namespace
}  // namespace hsc::test
