// hoardscanner-app save, history, diff and export on fixture trees, each test
// with a data folder of its own; the files it writes read back by ncdu and
// gdu, and theirs read by it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "support/fixture.h"
#include "support/run.h"
#include "tree/text_tree.h"

namespace hsc::test {
namespace {

namespace fs = std::filesystem;

// A temporary folder holding the user's data folder and home.
class Store {
 public:
  RunResult app(const std::vector<std::string>& args, RunOptions options = {}) {
    options.env["XDG_DATA_HOME"] = dir_ / "data";
    options.env["HOME"] = dir_ / "home";
    options.env["TZ"] = "UTC";
    options.program = app_path();
    return run(args, options);
  }
  std::string scans() const { return dir_ / "data/hoardscanner/scans"; }
  // The names in the store, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (!fs::exists(scans())) return out;
    for (const auto& e : fs::directory_iterator(scans())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Bytes on disk of everything below `root`, the root itself left out, as
// the scan counts them.
std::uint64_t tree_size(const std::string& root) {
  std::uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) total += static_cast<std::uint64_t>(entry_size(e.path()));
  return total;
}

// "tree_5f1c2a9e_20240501-140309.123.json.gz" -> "2024-05-01 14:03:09"
std::string listed_time(const std::string& name) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(name, m, std::regex("_(\\d{4})(\\d\\d)(\\d\\d)-(\\d\\d)(\\d\\d)(\\d\\d)\\.")));
  return m[1].str() + "-" + m[2].str() + "-" + m[3].str() + " " + m[4].str() + ":" + m[5].str() + ":" + m[6].str();
}

std::string pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string growth(std::int64_t g) {
  return g == 0 ? "0 B" : (g < 0 ? "-" : "+") + format_size(static_cast<std::uint64_t>(g < 0 ? -g : g));
}

std::string line(std::int64_t g, std::uint64_t changed, const std::string& rest) {
  double percent = std::nearbyint(std::abs(static_cast<double>(g)) * 100.0 / static_cast<double>(changed));
  std::string share = percent == 0 ? "0" : (g < 0 ? "-" : "+") + std::to_string(static_cast<long>(percent));
  return pad(growth(g), 9) + " " + pad(share, 5) + "%  " + rest + "\n";
}

TEST(SavedScans, SaveHistoryAndDiffShowWhatGrew) {
  if (windows_program()) GTEST_SKIP() << "the Windows program keeps its scans in the prefix's own data folder";
  Store store;
  TempDir tree;
  std::string root = tree.path();
  make_dirs(root + "/docs");
  make_dirs(root + "/cache");
  write_file(root + "/docs/report", 1200000);
  write_file(root + "/cache/blob", 3000000);
  write_file(root + "/old.iso", 2000000);
  std::uint64_t size1 = tree_size(root);
  std::int64_t report1 = entry_size(root + "/docs/report"), blob1 = entry_size(root + "/cache/blob");
  std::int64_t iso = entry_size(root + "/old.iso");

  RunResult first = store.app({"save", root});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  ASSERT_EQ(store.names().size(), 1u);
  std::string name1 = store.names()[0];
  EXPECT_EQ(first.out, "saved " + store.scans() + "/" + name1 + " (" + format_size(size1) + " in 3 files)\n");

  // A week of use: the report grew, the cache shrank, the image went, a
  // video came.
  write_file(root + "/docs/report", 2500000);
  fs::resize_file(root + "/cache/blob", 1100000);
  fs::remove(root + "/old.iso");
  make_dirs(root + "/videos");
  write_file(root + "/videos/clip", 4000000);
  std::uint64_t size2 = tree_size(root);
  std::int64_t report2 = entry_size(root + "/docs/report"), blob2 = entry_size(root + "/cache/blob");
  std::int64_t videos = entry_size(root + "/videos"), clip = entry_size(root + "/videos/clip");
  // Through another path to the same folder: the store knows it by its
  // resolved name.
  ASSERT_EQ(store.app({"save", root + "/docs/.."}).status, 0);
  std::vector<std::string> names = store.names();
  ASSERT_EQ(names.size(), 2u);
  std::string name2 = names[0] == name1 ? names[1] : names[0];

  RunResult history = store.app({"history", root});
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_EQ(history.out, "  #  time                     size        files  folder\n"
                         "  1  " + listed_time(name2) + "  " + pad(format_size(size2), 8) + "            3  " + root + "\n"
                         "  2  " + listed_time(name1) + "  " + pad(format_size(size1), 8) + "            3  " + root + "\n");

  std::uint64_t changed = static_cast<std::uint64_t>((report2 - report1) + (blob1 - blob2) + iso + videos + clip);
  std::string header = root + ": " + growth(static_cast<std::int64_t>(size2 - size1)) + ", from " +
                       format_size(size1) + " on " + listed_time(name1) + " to " + format_size(size2) + " on " +
                       listed_time(name2) + "; 1 new, 1 removed, " + format_size(changed) + " changed\n\n";
  std::string tree_lines = line(videos + clip, changed, "videos/  (new)") +
                           line(clip, changed, "\u2514\u2500 clip  (new)") +
                           line(-iso, changed, "old.iso  (removed)") +
                           line(blob2 - blob1, changed, "cache/") +
                           line(blob2 - blob1, changed, "\u2514\u2500 blob") +
                           line(report2 - report1, changed, "docs/") +
                           line(report2 - report1, changed, "\u2514\u2500 report");
  // By number, by number against the folder's latest, and by file
  // against the folder. (Times as selectors: the store's unit tests; both
  // scans here may stand in one second.)
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"diff", "2", "1", "-d", "2"},
        std::vector<std::string>{"diff", "2", root, "--depth=2"},
        std::vector<std::string>{"diff", store.scans() + "/" + name1, root, "-d2", "-n", "0"}}) {
    RunResult diff = store.app(args);
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(diff.err, "");
    EXPECT_EQ(diff.out, header + tree_lines) << args[1];
  }
  // Cut to one change per folder, one level.
  RunResult cut = store.app({"diff", "2", "1", "-n", "1"});
  EXPECT_EQ(cut.out, header + line(videos + clip, changed, "videos/  (new)") +
                         line(-iso + blob2 - blob1 + report2 - report1, changed, "\u2026 3 more"));

  // Nothing changed since the last save, scanned afresh.
  RunResult now = store.app({"diff", root, root, "--now"});
  EXPECT_EQ(now.status, 0) << now.err;
  EXPECT_TRUE(now.out.ends_with("0 new, 0 removed, 0 B changed\n\nnothing changed\n")) << now.out;
}

TEST(SavedScans, KeepsTheLastScansOfEachFolderAndSkipsDamagedFiles) {
  if (windows_program()) GTEST_SKIP() << "the Windows program keeps its scans in the prefix's own data folder";
  Store store;
  TempDir tree;
  make_dirs(tree / "a");
  make_dirs(tree / "b");
  write_file(tree / "a/f", 100000);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(store.app({"save", tree / "a", "--keep", "2"}).status, 0);
  ASSERT_EQ(store.app({"save", tree / "b"}).status, 0);
  ASSERT_EQ(store.names().size(), 3u);
  std::vector<std::string> kept = store.names();

  // Files that are no scan, beside the good ones.
  std::string good = read_text(store.scans() + "/" + kept[0]);
  write_text(store.scans() + "/cut.json.gz", good.substr(0, 20));
  write_text(store.scans() + "/plain-text.json.gz", "hello");
  write_text(store.scans() + "/future.json.gz", "[2,0,{},[{\"name\":\"/x\"}]]");
  write_text(store.scans() + "/.x.json.gz.partial-0a1b2c", good.substr(0, 30));
  RunResult history = store.app({"history"});
  EXPECT_EQ(history.status, 0);
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 4) << history.out;
  EXPECT_NE(history.out.find(tree / "b"), std::string::npos);
  EXPECT_EQ(history.err, "hoardscanner-app: skipped " + store.scans() + "/cut.json.gz: it is not an export of a scan\n"
                         "hoardscanner-app: skipped " + store.scans() + "/future.json.gz: it is of another format version (2)\n"
                         "hoardscanner-app: skipped " + store.scans() + "/plain-text.json.gz: it is not an export of a scan\n")
      << history.err;

  RunResult damaged = store.app({"diff", store.scans() + "/cut.json.gz", tree / "a"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, "");
  // The store is listed for the folder's latest scan, the damaged files
  // named as ever.
  EXPECT_EQ(damaged.err, history.err + "hoardscanner-app: " + store.scans() +
                             "/cut.json.gz is not a readable scan: its compressed data ends early\n");
}

TEST(SavedScans, AKilledSaveLosesNothing) {
  if (windows_program()) GTEST_SKIP() << "a file size limit is a POSIX matter";
  Store store;
  TempDir tree;
  make_dirs(tree / "t");
  write_file(tree / "t/first", 100000);
  ASSERT_EQ(store.app({"save", tree / "t"}).status, 0);
  std::vector<std::string> before = store.names();
  std::string saved = read_text(store.scans() + "/" + before[0]);
  // Enough folders with names that do not compress for a scan far larger
  // than the limit; the kernel ends the save within its write.
  std::uint64_t x = 88172645463325252ull;
  for (int d = 0; d < 400; ++d) {
    std::string name;
    for (int k = 0; k < 4; ++k) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      name += std::to_string(x);
    }
    make_dirs(tree / ("t/" + name));
  }
  RunOptions limited;
  limited.max_file_size = 4096;
  RunResult killed = store.app({"save", tree / "t"}, limited);
  EXPECT_EQ(killed.status, 128 + SIGXFSZ) << killed.err;
  std::vector<std::string> after = store.names();
  for (const std::string& name : after) {
    if (name == before[0]) continue;
    // Only the partial file of the save that was ended, which no listing
    // takes for a scan.
    EXPECT_TRUE(name.starts_with(".") && name.find(".partial-") != std::string::npos) << name;
  }
  EXPECT_EQ(read_text(store.scans() + "/" + before[0]), saved);
  RunResult history = store.app({"history"});
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2) << history.out;
  EXPECT_EQ(history.err, "");
  ASSERT_EQ(store.app({"save", tree / "t"}).status, 0);
  history = store.app({"history"});
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 3) << history.out;
}

RunResult tool(const std::string& program, const std::vector<std::string>& args) {
  RunOptions options;
  options.program = program;
  return run(args, options);
}

// Sum of every "dsize" in an export.
std::uint64_t dsize_sum(const std::string& json) {
  std::uint64_t total = 0;
  static const std::regex DSIZE("\"dsize\":(\\d+)");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), DSIZE); it != std::sregex_iterator(); ++it) {
    total += std::stoull((*it)[1].str());
  }
  return total;
}

std::uint64_t json_number(const std::string& json, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\":(\\d+)"))) return 0;
  return std::stoull(m[1].str());
}

RunResult as_nobody(const std::string& program, const std::vector<std::string>& args) {
  RunOptions options;
  options.program = program;
  options.uid = NOBODY;
  return run(args, options);
}

// The entries of an export as ncdu writes it (one entry a line, a folder's
// line opening its array), each as "path<TAB>its keys but the name", in
// order of path: what ncdu holds of a file, whatever order it was read in.
// Names are taken as text, as both programs show them.
std::vector<std::string> entries_by_path(const std::string& json) {
  std::vector<std::string> out, open;
  static const std::regex NAME("\"name\":\"((?:[^\"\\\\]|\\\\.)*)\"");
  std::size_t at = json.find('\n') + 1;
  while (at < json.size()) {
    std::size_t end = json.find('\n', at);
    std::string line = json.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? json.size() : end + 1;
    std::size_t first = line.find('{'), last = line.rfind('}');
    if (first == std::string::npos || last == std::string::npos) continue;
    std::string entry = lossy_utf8(line.substr(first, last - first + 1));
    std::smatch m;
    if (!std::regex_search(entry, m, NAME)) continue;
    std::string path = (open.empty() ? "" : open.back() + "/") + m[1].str();
    out.push_back(path + "\t" + m.prefix().str() + m.suffix().str());
    if (first > 0 && line[first - 1] == '[') open.push_back(path);
    for (std::size_t k = last + 1; k < line.size() && line[k] == ']' && !open.empty(); ++k) open.pop_back();
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Sum of every "dsize" in an export, the names of one file marked as such
// ("ino" and "hlnkc") counted once.
std::uint64_t dsize_once(const std::string& json) {
  std::uint64_t total = 0;
  std::vector<std::string> seen;
  static const std::regex DSIZE("\"dsize\":(\\d+)"), INO("\"ino\":(\\d+),\"hlnkc\":true");
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    std::smatch size, ino;
    if (!std::regex_search(line, size, DSIZE)) continue;
    if (std::regex_search(line, ino, INO)) {
      if (std::find(seen.begin(), seen.end(), ino[1].str()) != seen.end()) continue;
      seen.push_back(ino[1].str());
    }
    total += std::stoull(size[1].str());
  }
  return total;
}

// A tree with a file of three names in two folders (which name holds its
// bytes depends on the order each program lists a folder in), one whose
// other name is outside, a sparse file, a folder the user may not read, names that are
// no UTF-8 or hold JSON's special characters, and an empty folder; scanned
// and exported by us and by ncdu as a user who cannot read that folder.
// ncdu and gdu show our export as they show ncdu's own (ncdu writes it
// back the same, entry for entry; gdu gives the same totals), our totals
// are du's (the scanned folder's own blocks in, each file once), and we
// read ncdu's export as our own scan: nothing changed.
TEST(SavedScans, NcduAndGduReadOurFilesAndWeReadTheirs) {
  if (windows_program()) GTEST_SKIP() << "ncdu and gdu are Linux programs";
  if (!fs::exists("/usr/bin/ncdu") || !fs::exists("/usr/bin/gdu")) GTEST_SKIP() << "ncdu and gdu are not installed";
  if (!can_drop_privileges()) GTEST_SKIP() << "a folder the scan may not read needs root to run as another user";
  Store store;
  TempDir dir;
  std::string root = dir / "tree";
  make_dirs(root + "/music/albums");
  make_dirs(root + "/empty");
  make_dirs(root + "/locked/inner");
  make_dirs(dir / "outside");
  make_dirs(dir / "out");
  ASSERT_EQ(::chmod((dir / "out").c_str(), 0777), 0);
  write_file(root + "/music/albums/song.flac", 2000000);
  write_file(root + "/music/take", 300000);
  fs::create_hard_link(root + "/music/take", root + "/music/take again");
  // Names at the top, of which ncdu, listing a folder in the order the
  // system gives, meets some before music/ (almost surely, whatever the file
  // system's order), and we after: the bytes are held at another name.
  for (int k = 1; k <= 12; ++k) fs::create_hard_link(root + "/music/take", root + "/take too " + std::to_string(k));
  write_file(dir / "outside/original", 50000);
  fs::create_hard_link(dir / "outside/original", root + "/kept elsewhere");
  write_file(root + "/music/notes", 300);
  write_file(root + "/big.img", 1500000);
  write_sparse(root + "/sparse.img", 1u << 30);
  write_text(root + "/quote\"and\\back slash", "x");
  write_text(root + "/tab\tand\nline", "y");
  write_text(root + "/latin1 caf\xe9", "z");
  write_file(root + "/locked/inner/hidden", 100000);
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);

  RunResult ours = as_nobody(app_path(), {"export", root, "-o", "-"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  write_text(dir / "ours.json", ours.out);
  ASSERT_EQ(as_nobody(app_path(), {"export", root, "-o", dir / "out/ours.json.gz"}).status, 0);
  RunResult theirs = as_nobody("/usr/bin/ncdu", {"--ignore-config", "-o", "-", root});
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  write_text(dir / "ncdu.json", theirs.out);
  ASSERT_NE(theirs.out.find("\"read_error\":true"), std::string::npos) << theirs.out;

  // du's totals, as the same user: the folder's own blocks, each file once.
  std::uint64_t du_size = 0, du_length = 0;
  for (auto [option, total] : {std::pair{"-B1", &du_size}, std::pair{"-b", &du_length}}) {
    RunResult du = as_nobody("/usr/bin/du", {"-s", option, root});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(du.out, m, std::regex("^(\\d+)\t"))) << du.out << du.err;
    *total = std::stoull(m[1].str());
  }
  EXPECT_EQ(json_number(ours.out, "hsc_size"), du_size);

  // ncdu holds the same of ours, plain or compressed, as of its own.
  RunResult again_theirs = tool("/usr/bin/ncdu", {"--ignore-config", "-f", dir / "ncdu.json", "-o", "-"});
  RunResult again_ours = tool("/usr/bin/ncdu", {"--ignore-config", "-f", dir / "ours.json", "-o", "-"});
  RunResult again_gz = tool("/bin/sh", {"-c", "gzip -dc \"$1\" | /usr/bin/ncdu --ignore-config -f - -o -", "sh",
                                        dir / "out/ours.json.gz"});
  ASSERT_EQ(again_theirs.status, 0) << again_theirs.err;
  ASSERT_EQ(again_ours.status, 0) << again_ours.err;
  ASSERT_EQ(again_gz.status, 0) << again_gz.err;
  std::vector<std::string> held = entries_by_path(again_theirs.out);
  EXPECT_EQ(held.size(), 27u);
  EXPECT_EQ(entries_by_path(again_ours.out), held);
  EXPECT_EQ(entries_by_path(again_gz.out), held);
  EXPECT_EQ(dsize_sum(again_ours.out), dsize_sum(again_theirs.out));

  // gdu gives both the totals du gives, on disk and apparent. (Its folders
  // count a file of several names at the first name it reads, as we do, so
  // they depend on the order each program lists a folder in.)
  for (auto [option, total] : {std::pair{"", du_size}, std::pair{"-a", du_length}}) {
    SCOPED_TRACE(option);
    for (const std::string& file : {dir / "ncdu.json", dir / "ours.json"}) {
      std::vector<std::string> args{"-n", "-p", "--no-prefix", "-s", "-f", file};
      if (*option) args.push_back(option);
      RunResult gdu = tool("/usr/bin/gdu", args);
      ASSERT_EQ(gdu.status, 0) << gdu.err;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(gdu.out, m, std::regex("^ *(\\d+) "))) << gdu.out;
      EXPECT_EQ(std::stoull(m[1].str()), total) << file;
    }
  }

  // ncdu's export of the unchanged folder against our scan of it: nothing
  // changed, as text and in every folder.
  RunResult same = store.app({"diff", dir / "ncdu.json", dir / "ours.json"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("; 0 new, 0 removed, 0 B changed\n\nnothing changed\n"), std::string::npos) << same.out;
  RunResult same_json = store.app({"diff", dir / "ours.json", dir / "ncdu.json", "--json", "-d", "9", "-n", "0"});
  ASSERT_EQ(same_json.status, 0) << same_json.err;
  EXPECT_NE(same_json.out.find("\"growth\":0,\"changed_bytes\":0,\"new_items\":0,\"removed_items\":0,"),
            std::string::npos)
      << same_json.out;
  std::smatch side;
  ASSERT_TRUE(std::regex_search(same_json.out, side,
                                std::regex("\"new\":\\{[^}]*\"size\":(\\d+),\"files\":(\\d+),\"grouped\":false")));
  EXPECT_EQ(std::stoull(side[1].str()), json_number(ours.out, "hsc_size"));
  EXPECT_EQ(std::stoull(side[2].str()), json_number(ours.out, "hsc_files"));
  EXPECT_EQ(json_number(ours.out, "hsc_files"), 22u);

  // What gdu writes we read with its sizes (gdu gives folders none).
  ASSERT_EQ(tool("/usr/bin/gdu", {"-n", "-p", "-o", dir / "gdu.json", root}).status, 0);
  RunResult read = store.app({"diff", dir / "ours.json", dir / "gdu.json", "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  ASSERT_TRUE(std::regex_search(read.out, side, std::regex("\"new\":\\{[^}]*\"size\":(\\d+)")));
  EXPECT_EQ(std::stoull(side[1].str()), dsize_once(read_text(dir / "gdu.json")));
}

// A scan saved by the earlier version, which kept per folder its largest
// files and one group of the rest: listed, compared and opened, each saying
// so; its groups are compared with the files they stood for.
TEST(SavedScans, AScanSavedWithSmallerFilesGroupedSaysSo) {
  if (windows_program()) GTEST_SKIP() << "the file is planted with the Linux gzip";
  Store store;
  TempDir tree;
  std::string root = tree.path();
  make_dirs(root + "/docs");
  write_file(root + "/docs/report", 100000);
  write_file(root + "/docs/a", 3000);
  write_file(root + "/docs/b", 5000);
  ASSERT_EQ(store.app({"save", root}).status, 0);
  std::string saved = store.scans() + "/" + store.names()[0];
  auto size = [&](const std::string& path) { return std::to_string(entry_size(root + path)); };
  std::uint64_t total = 0;
  for (const char* path : {"", "/docs", "/docs/report", "/docs/a", "/docs/b"}) {
    total += static_cast<std::uint64_t>(entry_size(root + path));
  }
  std::string old = "[1,2,{\"progname\":\"hoardscanner\",\"progver\":\"2.5.0\",\"timestamp\":1700000000,"
                    "\"hsc_size\":" + std::to_string(total) + ",\"hsc_files\":3,\"hsc_nodes\":4},\n"
                    "[{\"name\":\"" + root + "\",\"dsize\":" + size("") + "},\n"
                    "[{\"name\":\"docs\",\"dsize\":" + size("/docs") + "},\n"
                    "{\"name\":\"report\",\"dsize\":" + size("/docs/report") + "},\n"
                    "{\"name\":\"\xE2\x80\xA6\",\"dsize\":" +
                    std::to_string(entry_size(root + "/docs/a") + entry_size(root + "/docs/b")) +
                    ",\"hsc_kind\":\"small_files\",\"hsc_files\":2}]]]\n";
  std::string planted = store.scans() + "/old_00000000_20231114-221320.000.json.gz";
  write_text(tree / "../old.json", old);
  ASSERT_EQ(tool("/bin/sh", {"-c", "gzip -c \"$1\" > \"$2\"", "sh", tree / "../old.json", planted}).status, 0);
  fs::remove(tree / "../old.json");

  RunResult history = store.app({"history", root});
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_TRUE(history.out.ends_with("  2  2023-11-14 22:13:20  " + pad(format_size(total), 8) + "            3  " + root +
                                    "  (saved by an earlier version: smaller files grouped)\n"))
      << history.out;
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '('), 1) << history.out;

  const std::string note = "note: the older scan (" + planted +
                           ") was saved by an earlier version, which grouped the smaller files of each folder: they "
                           "are compared with that folder's group, not one by one\n\n";
  RunResult same = store.app({"diff", planted, saved});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("; 0 new, 0 removed, 0 B changed\n" + note + "nothing changed\n"), std::string::npos)
      << same.out;

  // One more small file: the group grew by it, and nothing is new.
  write_file(root + "/docs/c", 2000);
  std::int64_t c = entry_size(root + "/docs/c");
  RunResult grew = store.app({"diff", planted, root, "--now", "-d", "2"});
  EXPECT_EQ(grew.status, 0) << grew.err;
  auto changed = static_cast<std::uint64_t>(c);
  EXPECT_TRUE(grew.out.ends_with("; 0 new, 0 removed, " + format_size(changed) + " changed\n" + note +
                                 line(c, changed, "docs/") +
                                 line(c, changed, "\u2514\u2500 (smaller files: 2 then, 3 now)")))
      << grew.out;

  RunOptions bounded;
  bounded.timeout_seconds = 3;
  RunResult open = store.app({"open", "--no-browser", planted}, bounded);
  EXPECT_EQ(open.err, "hoardscanner-app: " + planted +
                          " was saved by an earlier version, which grouped the smaller files of each folder\n");
}

// The data folder's own folder and the folder of saved scans, as found:
// made for the user alone, or made so when others could write there, and
// refused when a link or another user's, since a scan planted there would be
// read as the user's own. What is refused is left as it was.
TEST(SavedScans, TheFoldersOfSavedScansAreTheUsersAlone) {
  if (windows_program()) GTEST_SKIP() << "on Windows the folder is the user's by its access list";
  enum class Found { Missing, Folders, ScansLink, ProgramLink };
  constexpr int LINK = -1, NONE = -2;
  struct Case {
    std::string name;
    Found found;
    mode_t program_mode, scans_mode;  // as found
    bool others_scans;                // the folder of scans given to another user
    int status;
    std::vector<std::string> lines;   // {p} for the program's folder, {s} for the scans'
    int program_after, scans_after;   // modes afterwards, LINK or NONE
  } cases[] = {
      {"made when missing", Found::Missing, 0, 0, false, 0, {"no saved scans yet"}, 0700, 0700},
      {"open to every user", Found::Folders, 0777, 0777, false, 0,
       {"made {p} private (it was writable by every user)", "made {s} private (it was writable by every user)",
        "no saved scans yet"},
       0700, 0700},
      {"writable by its group", Found::Folders, 0755, 0770, false, 0,
       {"made {s} private (it was writable by its group)", "no saved scans yet"}, 0755, 0700},
      {"the folder of scans a link", Found::ScansLink, 0700, 0, false, 1,
       {"{s} is a symbolic link, so saved scans could be planted where it leads: remove it (rm {s}) to have a "
        "folder of your own made in its place"},
       0700, LINK},
      {"the program's folder a link", Found::ProgramLink, 0, 0, false, 1,
       {"{p} is a symbolic link, so saved scans could be planted where it leads: remove it (rm {p}) to have a "
        "folder of your own made in its place"},
       LINK, NONE},
      {"another user's", Found::Folders, 0700, 0777, true, 1,
       {"{s} belongs to another user (uid 65534), so saved scans there could be planted: move it away to have a "
        "folder of your own made in its place"},
       0700, 0777},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.others_scans && !can_drop_privileges()) {
      skipped = true;
      continue;
    }
    Store store;
    std::string program = store.dir() / "data/hoardscanner", scans = store.scans();
    // A folder elsewhere, open to all, for the links to lead to: it must
    // stay as it was.
    std::string elsewhere = store.dir() / "elsewhere";
    make_dirs(elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    make_dirs(store.dir() / "data");
    if (c.found == Found::ProgramLink) make_symlink(elsewhere, program);
    if (c.found == Found::Folders || c.found == Found::ScansLink) {
      make_dirs(program);
      ASSERT_EQ(::chmod(program.c_str(), c.program_mode), 0);
    }
    if (c.found == Found::ScansLink) make_symlink(elsewhere, scans);
    if (c.found == Found::Folders) {
      make_dirs(scans);
      ASSERT_EQ(::chmod(scans.c_str(), c.scans_mode), 0);
      if (c.others_scans) {
        ASSERT_EQ(::chown(scans.c_str(), NOBODY, NOBODY), 0);
      }
    }
    std::string expected;
    for (std::string line : c.lines) {
      for (auto [mark, path] : {std::pair{"{p}", program}, std::pair{"{s}", scans}}) {
        for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + path.size())) {
          line.replace(at, 3, path);
        }
      }
      expected += "hoardscanner-app: " + line + "\n";
    }
    RunResult history = store.app({"history"});
    EXPECT_EQ(history.status, c.status);
    EXPECT_EQ(history.err, expected);
    for (auto [path, mode] : {std::pair{program, c.program_after}, std::pair{scans, c.scans_after}}) {
      struct stat st;
      if (mode == NONE) {
        EXPECT_NE(::lstat(path.c_str(), &st), 0) << path;
        continue;
      }
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
      if (mode == LINK) {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << path;
      } else {
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode)) << path;
      }
    }
    struct stat there;
    ASSERT_EQ(::stat(elsewhere.c_str(), &there), 0);
    EXPECT_EQ(there.st_mode & 07777, 0777u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    if (c.others_scans) {
      struct stat st;
      ASSERT_EQ(::lstat(scans.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, NOBODY);
    }
    // Made private once, said once.
    if (c.status == 0) {
      EXPECT_EQ(store.app({"history"}).err, "hoardscanner-app: no saved scans yet\n");
    }
  }
  if (skipped) GTEST_SKIP() << "a folder of another user needs root to make";
}

// Saved files that would expand to far more than any real export: the
// listing passes over them with the reason, and opening or comparing one
// is refused with it, each read only as far as its first bound.
TEST(SavedScans, FilesThatExpandWithoutEndAreRefusedWithTheReason) {
  if (windows_program()) GTEST_SKIP() << "the files are planted with the Linux gzip";
  Store store;
  TempDir tree;
  write_file(tree / "f", 100000);
  ASSERT_EQ(store.app({"save", tree.path()}).status, 0);
  const std::string meta = "[1,2,{\"progname\":\"hoardscanner\"}";
  struct Case {
    std::string name, head;
    char fill;  // 32 MiB of it after the head
    std::string reason;
  } cases[] = {
      {"a-zeros.json.gz", "", '\0', "it holds a NUL byte, which no JSON text does (at byte 0)"},
      {"b-name.json.gz", meta + ",[{\"name\":\"/", 'n',
       "an entry's name is longer than any file system allows (over 384 KiB as written, from byte " +
           std::to_string(meta.size() + 10) + ")"},
      {"c-spaces.json.gz", meta, ' ', "it runs on for over 1 MiB without an entry (from byte 0)"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    std::string fill = c.fill == '\0' ? "" : " | tr '\\0' \"$2\"";
    RunResult made = tool("/bin/sh", {"-c", "{ printf '%s' \"$1\"; head -c 33554432 /dev/zero" + fill +
                                                "; } | gzip -1 > \"$3\"",
                                      "sh", c.head, std::string(1, c.fill), store.scans() + "/" + c.name});
    ASSERT_EQ(made.status, 0) << made.err;
    skipped += "hoardscanner-app: skipped " + store.scans() + "/" + c.name + ": " + c.reason + "\n";
  }
  RunResult history = store.app({"history"});
  EXPECT_EQ(history.status, 0);
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2) << history.out;
  EXPECT_EQ(history.err, skipped);
  RunOptions bounded;
  // Were a file taken, the window would start and wait.
  bounded.timeout_seconds = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = store.scans() + "/" + c.name;
    RunResult open = store.app({"open", "--no-browser", path}, bounded);
    EXPECT_EQ(open.status, 1);
    EXPECT_EQ(open.out, "");
    EXPECT_EQ(open.err, "hoardscanner-app: " + path + " is not a readable scan: " + c.reason + "\n");
  }
  std::string name = store.scans() + "/" + cases[1].name;
  RunResult diff = store.app({"diff", name, "1"}, bounded);
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.err, skipped + "hoardscanner-app: " + name + " is not a readable scan: " + cases[1].reason + "\n");
  // No program run here held more than 200 MB at once.
  struct rusage usage;
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024);
}

// -o names a pipe or a link: written through, never replaced by a file of
// its own (as /dev/null once was by a rename over it).
TEST(SavedScans, ExportWritesThroughWhatIsNotAFile) {
  if (windows_program()) GTEST_SKIP() << "pipes and links are made on the Linux side";
  TempDir dir;
  make_dirs(dir / "tree");
  write_file(dir / "tree/video.bin", 100000);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::string through_pipe;
  std::thread reader([&] { through_pipe = read_text(dir / "pipe"); });
  RunOptions options;
  options.program = app_path();
  RunResult piped = run({"export", dir / "tree", "-o", dir / "pipe"}, options);
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe"))) << "the pipe is still a pipe";
  EXPECT_TRUE(through_pipe.starts_with("[1,")) << through_pipe.substr(0, 40);

  write_text(dir / "target.json", "old");
  fs::create_symlink(dir / "target.json", dir / "link.json");
  RunResult linked = run({"export", dir / "tree", "-o", dir / "link.json"}, options);
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.json")) << "the link is still a link";
  // Its target holds the export (whose time may differ from the first's by a second).
  EXPECT_TRUE(read_text(dir / "target.json").starts_with("[1,")) << read_text(dir / "target.json").substr(0, 40);
}

TEST(SavedScans, UsageErrors) {
  Store store;
  TempDir tree;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"save"}, "save needs a folder"},
      {{"save", tree.path(), tree.path()}, "'" + tree.path() + "' is one too many"},
      {{"save", tree.path(), "--keep", "0"}, "--keep needs a number of scans, 1 or more, not '0'"},
      {{"save", tree.path(), "--keep"}, "--keep needs a value"},
      {{"export", tree.path(), "-o"}, "-o needs a value"},
      {{"export", tree.path(), "--json"}, "unknown option '--json'"},
      {{"diff", "1"}, "diff needs two scans to compare: old and new"},
      {{"diff", "1", "2", "-d", "x"}, "--depth needs a number, not 'x'"},
      {{"history", "a", "b"}, "'b' is one too many"},
      {{"open"}, "open needs a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    RunResult r = store.app(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "hoardscanner-app: " + c.message + "\nhoardscanner-app: see 'hoardscanner-app --help' for the usage\n");
  }
  // Failures that are not the user's typing: status 1 and the reason.
  RunResult missing = store.app({"save", tree / "nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "hoardscanner-app: " + tree / "nowhere" + " is not a folder\n");
  if (!windows_program()) {
    RunResult none = store.app({"diff", "1", "2"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "hoardscanner-app: no saved scan is numbered or timed 1 (see hoardscanner-app history)\n");
    RunResult empty = store.app({"history"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, "hoardscanner-app: no saved scans yet\n");
  }
}

}  // namespace
}  // namespace hsc::test
