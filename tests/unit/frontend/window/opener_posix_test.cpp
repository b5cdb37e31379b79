// Showing a folder in the file manager says when nothing could show it: an
// opener that finds no program to open with ends at once with a failing
// status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "frontend/platform/window_system.h"
#include "support/fixture.h"

namespace hsc::app {
namespace {

struct PathOf {
  std::string old;
  explicit PathOf(const std::string& folder) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~PathOf() { ::setenv("PATH", old.c_str(), 1); }
};

TEST(FileManager, SaysWhenNothingCouldShowTheFolder) {
  test::TempDir dir;
  struct Case {
    const char* why;
    const char* script;  // the opener, or none
    bool shown;
  };
  const Case cases[] = {
      {"an opener that found something to open with", "#!/bin/sh\nexit 0\n", true},
      {"an opener that found nothing", "#!/bin/sh\nexit 3\n", false},
      {"no opener at all", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bin = dir / (std::string("bin-") + std::to_string(&c - cases));
    test::make_dirs(bin);
    if (c.script != nullptr) {
      test::write_text(bin + "/xdg-open", c.script);
      ::chmod((bin + "/xdg-open").c_str(), 0755);
    }
    PathOf path(bin);
    EXPECT_EQ(show_in_file_manager(dir.path(), dir.path()), c.shown);
  }
}

}  // namespace
}  // namespace hsc::app
