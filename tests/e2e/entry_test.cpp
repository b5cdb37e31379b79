// Mode selection as the user sees it: streams and statuses of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/usage.h"
#include "support/fixture.h"
#include "support/run.h"

namespace hsc::test {
namespace {

// Must stay above NOTICE, which is built from it: variables at namespace scope in one file are
// initialized in the order they are defined.
const std::string USAGE_TEXT(hsc::USAGE);
// Expected on standard error when the arguments would open a window. It has one more line end than
// --help prints.
const std::string NOTICE = "This is the headless HoardScanner build: it has no window.\n\n" + USAGE_TEXT + "\n";

std::string not_a_folder(const std::string& shown) {
  return "hoardscanner: " + shown + ": not a folder\n\n" + USAGE_TEXT + "\n";
}

struct Case {
  std::string label;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST(Entry, ModesAndMessages) {
  TempDir dir;
  write_file(dir / "plain-file", 10);
  // Help and version words count as the first argument and in exact case. Otherwise arguments
  // starting with a dash are passed over and the next one is taken as the folder: a missing one is
  // reported, an existing one leads to the notice.
  const std::vector<Case> cases = {
      {"no arguments", {}, "", NOTICE, 2},
      {"--help", {"--help"}, USAGE_TEXT, "", 0},
      {"-h", {"-h"}, USAGE_TEXT, "", 0},
      {"help with more after it", {"help", "scan", "--bogus"}, USAGE_TEXT, "", 0},
      {"--version", {"--version"}, "hoardscanner 2.6.1\n", "", 0},
      {"-V with more after it", {"-V", "x"}, "hoardscanner 2.6.1\n", "", 0},
      {"--HELP is a folder name", {"--HELP"}, "", NOTICE, 2},
      {"Help is a folder name", {"Help"}, "", not_a_folder("Help"), 2},
      {"--version after a missing folder", {"x-missing", "--version"}, "", not_a_folder("x-missing"), 2},
      {"only dashes", {"--json"}, "", NOTICE, 2},
      {"a lone dash", {"-"}, "", NOTICE, 2},
      {"empty argument", {""}, "", not_a_folder(""), 2},
      {"current folder", {"."}, "", NOTICE, 2},
      {"existing folder after options", {"--x", dir.path()}, "", NOTICE, 2},
      {"an existing file shows its resolved path", {"-q", dir / "plain-file"}, "",
       not_a_folder(shown(dir / "plain-file")), 2},
      {"--agent as second argument", {"x-missing", "--agent"}, "", not_a_folder("x-missing"), 2},
      {"--agent version", {"--agent", "version", "extra"}, "hoardscanner-agent 2.6.1\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Running inside the temporary folder makes sure that names such as "Help" and "x-missing" do
    // not exist and that "." does.
    RunResult r = run(c.args, {.cwd = dir.path()});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Entry, HelpIsTheWholeUsage) {
  RunResult r = run({"--help"});
  // The other tests compare with the same constant the program prints, so they would follow a
  // change to it unnoticed. These two numbers do not, and need updating with the text.
  EXPECT_EQ(r.out.size(), 717u);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 16);
}

TEST(Entry, ResolvedPathIsShownForALinkedFile) {
  TempDir dir;
  write_file(dir / "target", 1);
  make_symlink(dir / "target", dir / "link");
  RunResult r = run({dir / "link"});
  // The message names the file the link leads to, not the link that was typed.
  EXPECT_EQ(r.err, not_a_folder(shown(dir / "target")));
  EXPECT_EQ(r.status, 2);
}

TEST(Entry, AskpassAnswersWhateverTheArguments) {
  struct AskCase {
    std::string secret;
    std::vector<std::string> args;
  };
  // Once the variable is set, its value is the whole output, even where --help or --agent version
  // would otherwise print something.
  const std::vector<AskCase> cases = {
      {"hunter2", {}},
      {"hunter2", {"--agent", "version"}},
      {"s3cr\xC3\xA9t with spaces", {"--help"}},
      {"", {"scan", "."}},
  };
  for (const AskCase& c : cases) {
    SCOPED_TRACE(c.secret);
    RunResult r = run(c.args, {.env = {{"HOARDSCANNER_ASKPASS_SECRET", c.secret}}});
    EXPECT_EQ(r.out, c.secret + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Entry, AskpassValueThatIsNotTextIsIgnored) {
  if (windows_program()) GTEST_SKIP() << "wine turns the bytes into text before the program sees them";
  // The byte FF cannot occur in UTF-8, so the variable is treated as if it were not set and
  // --version is answered.
  RunResult r = run({"--version"}, {.env = {{"HOARDSCANNER_ASKPASS_SECRET", "bad\xFF"}}});
  EXPECT_EQ(r.out, "hoardscanner 2.6.1\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Entry, InvalidUtf8FolderArgumentIsShownLossily) {
  RunResult r = run({"nope-\xFF-dir"});
  // The invalid byte is shown as U+FFFD, which is EF BF BD in UTF-8, and the rest of the name
  // stays as given.
  EXPECT_EQ(r.err, not_a_folder("nope-\xEF\xBF\xBD-dir"));
  EXPECT_EQ(r.status, 2);
}

TEST(Entry, ClosedStandardOutputIsNoFailure) {
  RunResult r = run({"--help"}, {.close_stdout = true});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace hsc::test
