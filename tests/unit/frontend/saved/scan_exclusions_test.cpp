/*
 * Checks how exclusions are gathered from pattern text and from command options, and how a
 * ScanExclusions is written out again as agent arguments in one fixed form.
 */
#include "frontend/saved/scan_exclusions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc::app {
namespace {

TEST(ScanExclusions, FilesOfPatterns) {
  struct Case {
    std::string text;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {"", {}},
      {"*.o", {"*.o"}},
      {"*.o\n/build\n", {"*.o", "/build"}},
      {"# comment\n\n  \t\n*.o\r\nnode_modules/\r\n", {"*.o", "node_modules/"}},
      {" lead and trail ", {" lead and trail "}},  // a name may start or end with a space
      {"a#b\n #not a comment\n", {"a#b", " #not a comment"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A line is dropped if it is blank or starts with #; otherwise only a closing carriage return
    // goes, so spaces at either end stay.
    EXPECT_EQ(patterns_of(c.text), c.patterns);
  }
}

TEST(ScanExclusions, OptionsInEveryForm) {
  std::vector<std::string> args = {"--exclude", "*.o", "--exclude=cache", "-x", "--one-file-system", "--keep",
                                   "--exclude", "--exclude"};
  ScanExclusions got;
  std::string error;
  std::vector<bool> taken_at;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool taken = false;
    // The call moves i past a value it uses, so eight arguments give six turns. It returns true
    // for --keep as well; taken alone tells whether the option was one of its own.
    ASSERT_TRUE(take_exclusion_option(args, i, got, taken, error)) << error;
    taken_at.push_back(taken);
  }
  // "--keep" is another command's; the last "--exclude" is the value of the one before.
  EXPECT_EQ(taken_at, (std::vector<bool>{true, true, true, true, false, true}));
  EXPECT_EQ(got.patterns, (std::vector<std::string>{"*.o", "cache", "--exclude"}));
  EXPECT_TRUE(got.one_file_system);

  std::vector<std::string> agent;
  got.base = "a/b";
  // Both spellings of an option come out as two arguments, so the pattern --exclude still arrives
  // as a value.
  append_agent_arguments(got, agent);
  EXPECT_EQ(agent, (std::vector<std::string>{"--exclude", "*.o", "--exclude", "cache", "--exclude", "--exclude", "--base",
                                             "a/b", "--one-file-system"}));
  agent.clear();
  append_agent_arguments(ScanExclusions{}, agent);
  EXPECT_TRUE(agent.empty());
}

}  // namespace
}  // namespace hsc::app
