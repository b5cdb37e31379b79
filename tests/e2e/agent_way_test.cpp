// A scan of a volume's root says which way it went in the agent's stream of
// entries, the window's source; the scan command's outputs and the agent's
// scan records stay as they are, with no word of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"

namespace hsc::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A drive letter of wine's prefix that stands for a folder, for one test.
class Drive {
 public:
  Drive(const std::string& prefix, const std::string& folder) : link_(prefix + "/dosdevices/q:") {
    ::unlink(link_.c_str());
    made_ = ::symlink(folder.c_str(), link_.c_str()) == 0;
  }
  ~Drive() { ::unlink(link_.c_str()); }
  bool made() const { return made_; }

 private:
  std::string link_;
  bool made_ = false;
};

TEST(AgentEntries, AVolumesRootSaysWhichWayItsScanWent) {
  // On Linux only / is a volume's root; under wine a drive letter is one.
  const char* prefix = std::getenv("HSC_TEST_WINE_PREFIX");
  if (!windows_program() || prefix == nullptr) GTEST_SKIP() << "needs the Windows program and a drive letter of wine's";
  TempDir dir;
  make_dirs(dir / "sub");
  write_file(dir / "sub/f.txt", 5000);
  Drive drive(prefix, dir.path());
  ASSERT_TRUE(drive.made());

  RunResult entries = run({"--agent", "entries", "Q:\\"});
  EXPECT_EQ(entries.status, 0);
  EXPECT_EQ(entries.err, "");
  std::vector<std::string> lines = lines_of(entries.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().substr(0, 4), "E\td\t");
  EXPECT_EQ(lines.back(), "D");
  // Once, before any folder is listed: wine lets no program read a volume
  // whole, as Windows lets none that is not elevated.
  std::size_t way = lines.size(), first_listing = lines.size(), ways = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("W\t", 0) == 0) {
      way = i;
      ++ways;
    }
    if (lines[i].rfind("L\t", 0) == 0 && first_listing == lines.size()) first_listing = i;
  }
  EXPECT_EQ(ways, 1u);
  ASSERT_LT(way, first_listing);
  EXPECT_EQ(lines[way], "W\twalked the folders: no right to read the volume whole");

  RunResult scan = run({"--agent", "scan", "Q:\\"});
  EXPECT_EQ(scan.status, 0);
  for (const std::string& line : lines_of(scan.out)) {
    EXPECT_TRUE(line.rfind("P\t", 0) == 0 || line.rfind("N\t", 0) == 0) << line;
  }
  RunResult text = run({"scan", "Q:\\"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.find("walked"), std::string::npos);
  EXPECT_EQ(text.out.rfind("Q:\\  ", 0), 0u) << text.out;
}

}  // namespace
}  // namespace hsc::test
