/*
 * Checks the two layers of command line reading: take_value recognises one option and its value,
 * and read_folder_arguments walks a whole argument list for one folder, exclusions and the options
 * a command adds through a callback. Both report through a Seen value or a bool, with the message
 * in an error string. The index passed by reference is how an option consumes a second argument.
 */
#include "frontend/cli/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc::app {
namespace {

TEST(Arguments, ValueInEveryForm) {
  struct Case {
    std::vector<std::string> args;
    Seen seen;
    std::string value_or_error;
    std::size_t last;  // where i stands after
  };
  // The index moves by one just where the value was an argument of its own; a value joined to its
  // option, a missing value and another option leave it at 0. An empty value after = counts as
  // given, and --depths must not match by its first letters.
  const Case cases[] = {
      {{"--depth", "3"}, Seen::Taken, "3", 1},
      {{"--depth=3"}, Seen::Taken, "3", 0},
      {{"--depth="}, Seen::Taken, "", 0},
      {{"-d", "3"}, Seen::Taken, "3", 1},
      {{"-d3"}, Seen::Taken, "3", 0},
      {{"--depth"}, Seen::Wrong, "--depth needs a value", 0},
      {{"-d"}, Seen::Wrong, "-d needs a value", 0},
      {{"--depths=3"}, Seen::Not, "", 0},
      {{"--top", "3"}, Seen::Not, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::size_t i = 0;
    std::string value, error;
    EXPECT_EQ(take_value(c.args, i, "--depth", "-d", "", value, error), c.seen);
    EXPECT_EQ(c.seen == Seen::Wrong ? error : value, c.value_or_error);
    EXPECT_EQ(i, c.last);
  }
  // A message of the caller's own when the value is missing, and no short
  // form where none is named.
  std::vector<std::string> args = {"--keep"};
  std::size_t i = 0;
  std::string value, error;
  EXPECT_EQ(take_value(args, i, "--keep", "", "--keep needs a rule", value, error), Seen::Wrong);
  EXPECT_EQ(error, "--keep needs a rule");
  // An empty short name has to match nothing: taken as a prefix it would fit every argument, -k1
  // included.
  args = {"-k1"};
  EXPECT_EQ(take_value(args, i, "--keep", "", "", value, error), Seen::Not);
}

TEST(Arguments, OneFolderAndOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string folder;  // "(none)" when none was given
    bool flag;
    std::string error;
  };
  // Where an error is expected, the folder and flag of the row are not compared. A lone - and an
  // empty argument are folders, not options.
  const Case cases[] = {
      {{}, "(none)", false, ""},
      {{"dir", "--flag"}, "dir", true, ""},
      {{"--flag", "--", "--flag"}, "--flag", true, ""},
      {{"-"}, "-", false, ""},
      {{""}, "", false, ""},
      {{"--", "-x"}, "-x", false, ""},
      {{"a", "b"}, "a", false, "one folder only: 'b' is one too many"},
      {{"--bogus"}, "(none)", false, "unknown option '--bogus'"},
      {{"--flag=1"}, "(none)", false, "unknown option '--flag=1'"},
      {{"--wrong"}, "(none)", false, "--wrong is wrong"},
      {{"--exclude"}, "(none)", false, "--exclude needs a pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    bool flag = false;
    // Stands in for a command's own options. Seen::Not passes the argument on to the common rules,
    // which is how --flag=1 ends up as an unknown option.
    auto own = [&](std::size_t& i, std::string& error) {
      if (c.args[i] == "--wrong") {
        error = "--wrong is wrong";
        return Seen::Wrong;
      }
      if (c.args[i] != "--flag") return Seen::Not;
      flag = true;
      return Seen::Taken;
    };
    std::optional<std::string> folder;
    ScanExclusions exclusions;
    std::string error;
    bool read = read_folder_arguments(c.args, own, folder, exclusions, error);
    EXPECT_EQ(read, c.error.empty());
    EXPECT_EQ(error, c.error);
    if (read) {
      EXPECT_EQ(folder.value_or("(none)"), c.folder);
      EXPECT_EQ(flag, c.flag);
    }
  }
}

TEST(Arguments, ExclusionsBeforeTheEndOfOptionsOnly) {
  std::vector<std::string> args = {"--exclude", "*.o", "dir", "--", "--exclude"};
  std::optional<std::string> folder;
  ScanExclusions exclusions;
  std::string error;
  OwnOption none = [](std::size_t&, std::string&) { return Seen::Not; };
  // After -- the second --exclude is a plain argument, and so a second folder after dir. The
  // pattern read before the failure stays in the exclusions.
  EXPECT_FALSE(read_folder_arguments(args, none, folder, exclusions, error));
  EXPECT_EQ(error, "one folder only: '--exclude' is one too many");
  ASSERT_EQ(exclusions.patterns.size(), 1u);
  EXPECT_EQ(exclusions.patterns[0], "*.o");
}

}  // namespace
}  // namespace hsc::app
