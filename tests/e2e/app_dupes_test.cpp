// hoardscanner-app dupes on fixture trees, its groups checked against groups
// the test finds itself by reading every file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"

namespace hsc::test {
namespace {

namespace fs = std::filesystem;
using Groups = std::set<std::vector<std::string>>;

RunResult app(const std::vector<std::string>& args, RunOptions options = {}) {
  if (options.program.empty()) options.program = app_path();
  return run(args, options);
}

// Groups of equal regular files under `root` of at least `min_size` bytes,
// each file once under the least of its names (on Windows every name is a
// file of its own: the walk reports no file ids), names that are not valid
// UTF-8 left out.
Groups expected_groups(const std::string& root, std::uint64_t min_size, std::size_t* skipped = nullptr) {
  std::map<std::pair<dev_t, ino_t>, std::string> first_name;
  std::map<std::pair<dev_t, ino_t>, bool> doubtful;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    // Under wine a link to a file is listed as the file itself.
    int got = windows_program() ? ::stat(e.path().c_str(), &st) : ::lstat(e.path().c_str(), &st);
    if (got != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<std::uint64_t>(st.st_size) < std::max<std::uint64_t>(min_size, 1)) continue;
    std::string path = e.path().string();
    auto key = windows_program() ? std::make_pair(dev_t{0}, ino_t(first_name.size() + 1))
                                 : std::make_pair(st.st_dev, st.st_ino);
    bool odd = path.find('\xFF') != std::string::npos || path.find("\xEF\xBF\xBD") != std::string::npos;
    if (odd) {
      doubtful.try_emplace(key, true);
      continue;
    }
    doubtful[key] = false;
    auto [it, added] = first_name.try_emplace(key, path);
    if (!added) it->second = std::min(it->second, path);
  }
  if (skipped != nullptr) {
    *skipped = static_cast<std::size_t>(std::count_if(doubtful.begin(), doubtful.end(), [](auto& d) { return d.second; }));
  }
  std::map<std::string, std::vector<std::string>> by_content;
  for (const auto& [key, path] : first_name) {
    by_content[read_text(path)].push_back(walked(root, path.substr(root.size() + 1)));
  }
  Groups groups;
  for (auto& [content, paths] : by_content) {
    if (paths.size() < 2) continue;
    std::sort(paths.begin(), paths.end());
    groups.insert(paths);
  }
  return groups;
}

// The reverse of how paths are shown, one per line.
std::string unshown(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out.push_back(line[i]);
      continue;
    }
    char c = line[++i];
    if (c == 'n') out.push_back('\n');
    else if (c == 't') out.push_back('\t');
    else if (c == 'r') out.push_back('\r');
    else if (c == 'x') {
      out.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else out.push_back(c);
  }
  return out;
}

// Groups of paths apart by blank lines, in their order.
std::vector<std::vector<std::string>> path_groups(const std::string& text) {
  std::vector<std::vector<std::string>> groups(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      groups.emplace_back();
    } else {
      groups.back().push_back(unshown(line));
    }
  }
  if (groups.back().empty()) groups.pop_back();
  return groups;
}

// The groups of the text output, in their order, each without the line that
// heads it; those lines in `heads`.
std::vector<std::vector<std::string>> text_groups(const std::string& out, std::vector<std::string>* heads = nullptr) {
  std::vector<std::vector<std::string>> groups = path_groups(out);
  for (std::vector<std::string>& g : groups) {
    if (heads != nullptr) heads->push_back(g.front());
    g.erase(g.begin());
  }
  return groups;
}

// A tree with twins, near misses, large files equal at both ends, hard
// links, links and empty files, and on Linux names no other tool likes.
void make_tree(const std::string& root) {
  make_dirs(root + "/a/deep/er");
  make_dirs(root + "/b");
  write_text(root + "/a/x", "hello\n");
  write_text(root + "/b/y", "hello\n");
  write_text(root + "/a/deep/er/z", "hello\n");
  write_text(root + "/near", "hellO\n");
  write_text(root + "/unique", "only one of its size");
  std::string big(300000, 'b');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
  write_text(root + "/big1", big);
  write_text(root + "/b/big2", big);
  std::string middle = big;
  middle[150000] ^= 1;
  write_text(root + "/big-middle", middle);
  write_text(root + "/lonely", "a file whose only twin is its own hard link");
  ASSERT_EQ(::link((root + "/lonely").c_str(), (root + "/lonely-link").c_str()), 0);
  write_text(root + "/linked", "two names and a twin");
  ASSERT_EQ(::link((root + "/linked").c_str(), (root + "/b/linked-too").c_str()), 0);
  write_text(root + "/twin-of-linked", "two names and a twin");
  write_text(root + "/empty1", "");
  write_text(root + "/empty2", "");
  make_symlink(root + "/a/x", root + "/link-to-x");
  if (windows_program()) return;
  write_text(root + "/cr", "AAAA");
  write_text(root + "/cr\r", "BBBB");
  write_text(root + "/cr-twin", "AAAA");
  write_text(root + "/new\nline", "odd names\n");
  write_text(root + "/tab\there", "odd names\n");
  write_text(root + "/back\\slash", "odd names\n");
  write_text(root + "/esc\x1b[0m", "odd names\n");
  write_text(root + "/x\xFF", "same size, not text");
  write_text(root + "/x\xEF\xBF\xBD", "same size, but other");
  write_text(root + "/y\xFF", "same size, not text");
}

TEST(AppDupes, TextGroupsAreTheEqualFilesLargestFirst) {
  TempDir dir;
  std::string root = dir / "root";
  make_tree(root);
  RunResult r = app({"dupes", root});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> heads;
  std::vector<std::vector<std::string>> found = text_groups(r.out, &heads);
  EXPECT_EQ(Groups(found.begin(), found.end()), expected_groups(root, 1));
  // Each group is headed by its files and the size of one: whole bytes
  // below 1000, as the summary gives sizes from there.
  for (std::size_t g = 0; g < found.size(); ++g) {
    std::string first = found[g][0];
    if (windows_program()) std::replace(first.begin(), first.end(), '\\', '/');
    std::uint64_t size = fs::file_size(first);
    std::string shown_size = size == 300000 ? "300 KB" : std::to_string(size) + " B";
    EXPECT_EQ(heads[g], std::to_string(found[g].size()) + " files of " + shown_size + " each:") << first;
  }
  auto reclaim = [](const std::vector<std::string>& g, std::string first) {
    if (windows_program()) std::replace(first.begin(), first.end(), '\\', '/');
    struct stat st;
    if (::stat(first.c_str(), &st) != 0) ADD_FAILURE() << first;
    return static_cast<std::uint64_t>(st.st_size) * (g.size() - 1);
  };
  for (std::size_t g = 1; g < found.size(); ++g) {
    EXPECT_GE(reclaim(found[g - 1], found[g - 1][0]), reclaim(found[g], found[g][0]));
  }
  std::size_t files = 0;
  for (const auto& g : found) files += g.size();
  EXPECT_TRUE(r.err.starts_with(std::to_string(found.size()) + " groups of equal files, " + std::to_string(files) +
                                " files, "))
      << r.err;
  if (!windows_program()) {
    EXPECT_NE(r.err.find("left out: 3 files whose names are not valid Unicode"), std::string::npos) << r.err;
  }
}

TEST(AppDupes, JsonAndMinSize) {
  TempDir dir;
  std::string root = dir / "root";
  make_tree(root);
  std::size_t skipped = 0;
  Groups large = expected_groups(root, 1000, &skipped);
  ASSERT_EQ(large.size(), 1u);
  RunResult r = app({"dupes", "--json", root, "--min-size", "1000"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string files;
  // Space on disk to reclaim: every copy's but the largest's (the Windows
  // program rounds up to whole clusters of 4 KiB, as the blocks here are).
  std::uint64_t every = 0, largest = 0;
  for (const std::string& path : *large.begin()) {
    std::string json_path;
    for (char c : path) json_path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    files += (files.empty() ? "\"" : ", \"") + json_path + "\"";
    std::string here = path;  // the Windows program's separators, as this side reads them
    std::replace(here.begin(), here.end(), '\\', '/');
    auto disk = static_cast<std::uint64_t>(disk_size(here));
    every += disk;
    largest = std::max(largest, disk);
  }
  const std::string reclaim = std::to_string(every - largest);
  EXPECT_EQ(r.out, "{\n  \"groups\": [\n    {\"size\": 300000, \"reclaim\": " + reclaim + ", \"files\": [" + files +
                       "]}\n  ],\n  \"reclaim\": " + reclaim + ",\n  \"skipped\": " + std::to_string(skipped) +
                       "\n}\n");

  RunResult all = app({"dupes", root, "--json"});
  std::size_t all_skipped = 0;
  expected_groups(root, 1, &all_skipped);
  EXPECT_NE(all.out.find("\"skipped\": " + std::to_string(all_skipped) + "\n}"), std::string::npos) << all.out;
}

TEST(AppDupes, ExitStatuses) {
  TempDir dir;
  write_text(dir / "file", "x");
  make_dirs(dir / "none");
  write_text(dir / "none/one", "a");
  write_text(dir / "none/two", "bb");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err_start;
  };
  const Case cases[] = {
      {{"dupes", dir / "none"}, 0, "", "0 groups of equal files, 0 files, 0 B on disk to reclaim\n"},
      {{"dupes", dir / "file"}, 1, "", "hoardscanner-app: " + dir / "file" + " is not a folder\n"},
      {{"dupes", dir / "missing"}, 1, "", "hoardscanner-app: " + dir / "missing" + " is not a folder\n"},
      {{"dupes"}, 2, "", "hoardscanner-app: dupes needs a folder\nhoardscanner-app: see"},
      {{"dupes", dir.path(), "--min-size", "x"}, 2, "", "hoardscanner-app: --min-size needs a size"},
      {{"--bogus"}, 2, "", "hoardscanner-app: unknown option '--bogus'\nhoardscanner-app: see"},
      {{"scan", dir.path()}, 2, "", "hoardscanner-app: one folder only: '" + dir.path() + "' is one too many\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    RunResult r = app(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
  }
  RunResult help = app({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: hoardscanner-app dupes <folder>")) << help.out;
}

TEST(AppDupes, ClosedOutputEndsQuietly) {
  TempDir dir;
  // More output than a pipe holds.
  for (int i = 0; i < 600; ++i) write_text(dir / (std::string(120, 'n') + std::to_string(i)), "same");
  for (RunOptions options : {RunOptions{.close_stdout = true}, RunOptions{.broken_stdout = true}}) {
    RunResult r = app({"dupes", dir.path()}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.starts_with("1 group of equal files, 600 files")) << r.err;
  }
}

TEST(AppDupes, ProgressOnlyOnATerminal) {
  TempDir dir;
  write_text(dir / "a", "same");
  write_text(dir / "b", "same");
  RunResult piped = app({"dupes", dir.path()});
  EXPECT_EQ(piped.err.find('\x1b'), std::string::npos);
  if (windows_program()) return;  // wine gives no console on a pseudo-terminal
  RunResult terminal = app({"dupes", dir.path()}, {.stderr_terminal = true});
  EXPECT_EQ(terminal.status, 0);
  EXPECT_NE(terminal.err.find("\r\x1b[2K"), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("1 group of equal files"), std::string::npos) << terminal.err;
}

TEST(AppDupes, WithoutTheAgentBesideIt) {
  if (windows_program()) GTEST_SKIP() << "copies the Linux program";
  TempDir dir;
  std::string lone = dir / "hoardscanner-app";
  fs::copy_file(app_path(), lone);
  fs::permissions(lone, fs::perms::owner_all);
  RunResult r = app({"dupes", dir.path()}, {.program = lone});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("hoardscanner-app: cannot start the agent: ")) << r.err;
}

// A seeded corpus with known groups: twins, near misses a byte apart at the
// start, in the middle or at the end, hard links, links and empty files.
TEST(AppDupes, FindsTheKnownGroupsOfACorpus) {
  if (windows_program()) GTEST_SKIP() << "the corpus's manifest merges hard links";
  TempDir dir;
  std::string corpus = dir / "corpus", manifest = dir / "groups";
  std::string command = "python3 " HSC_SOURCE_DIR "/bench/gen-corpus '" + corpus + "' --manifest '" + manifest +
                        "' --files 2500 --large 0 --seed 7";
  ASSERT_EQ(std::system(command.c_str()), 0);
  RunResult r = app({"dupes", corpus});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<std::string>> found = text_groups(r.out);
  std::vector<std::vector<std::string>> known = path_groups(read_text(manifest));
  EXPECT_EQ(Groups(found.begin(), found.end()), Groups(known.begin(), known.end()));
}

}  // namespace
}  // namespace hsc::test
