// Trees and streams that try to break the program: huge folders, every byte
// in names, link loops, special file systems, trees that change while they
// are read, files that change while they are digested, and readers that go
// away. Nothing may crash, hang or print what a reader cannot parse.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/records.h"
#include "common/text.h"
#include "support/fixture.h"
#include "support/records.h"
#include "support/run.h"

namespace hsc::test {
namespace {

constexpr int LIMIT = 240;  // seconds any one run may take

// One "N" record of the agent's stream. Children are indexes into the vector that holds the node
// itself, so they stay good when that vector grows and moves its elements.
struct Node {
  std::string kind;
  std::int64_t size;
  std::uint64_t files;
  std::vector<std::size_t> children;
};

// Rebuilds the agent's tree and checks that every folder's totals are its
// own entry plus its children: counts exactly, sizes at least.
std::vector<Node> check_agent_tree(const std::string& stream) {
  std::vector<Node> nodes;
  // Indexes of the open ancestors: path[k] is the latest node at depth k, so after a resize to
  // some depth the last element is the parent of the next node at that depth.
  std::vector<std::size_t> path;
  for (const auto& f : parse_records(stream)) {
    if (f[0] == "P") {
      EXPECT_EQ(f.size(), 4u);
      continue;
    }
    EXPECT_EQ(f[0], "N");
    EXPECT_EQ(f.size(), 7u);
    // EXPECT only notes a failure and goes on, so a record with too few fields has to be passed
    // over here before f[1] to f[4] are read.
    if (f.size() != 7) continue;
    std::size_t depth = std::stoul(f[1]);
    EXPECT_LE(depth, path.size());
    // A record may be at most one level deeper than the one before it. After a larger jump its
    // parent is unknown and later depths mean nothing, so the rebuild ends with the nodes it has.
    if (depth > path.size()) break;
    // Depths 0, 1, 2, 1 show how it works: after three records path is {0, 1, 2}; the fourth cuts
    // it to {0}, becomes a child of node 0, and leaves {0, 3}.
    path.resize(depth);
    // The child's index is taken as nodes.size() before the node is added, here and in the push
    // below; adding the node first would put both off by one. A record of depth 0 has no parent to
    // join.
    if (depth > 0) nodes[path.back()].children.push_back(nodes.size());
    path.push_back(nodes.size());
    nodes.push_back({f[2], std::stoll(f[3]), std::stoull(f[4]), {}});
  }
  for (const Node& node : nodes) {
    // Other kinds carry totals of their own with no children to add up, so the sums would wrongly
    // come to 0 for them.
    if (node.kind != "d" && node.kind != "h") continue;
    std::int64_t size = 0;
    std::uint64_t files = 0;
    for (std::size_t c : node.children) {
      size += nodes[c].size;
      files += nodes[c].files;
    }
    // A folder adds nothing to its own file count, so one without children must say 0. Its size
    // may exceed the sum, since the folder's own entry takes room too.
    EXPECT_EQ(node.files, files);
    EXPECT_GE(node.size, size);
  }
  return nodes;
}

// Uses EXPECT throughout, so the caller carries on after a failure, and the failure is reported at
// a line in here. Callers that loop set a SCOPED_TRACE to tell which run it was.
void expect_clean(const RunResult& r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(is_valid_utf8(r.out));
}

TEST(Hostile, FolderOfTwoHundredThousandEntries) {
  TempDir dir;
  make_dirs(dir / "big");
  for (int i = 0; i < 200000; ++i) {
    // The files stay empty: they count as files in both scans, yet the duplicates listing below
    // must end with no candidate among them.
    int fd = ::open((dir / ("big/" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  RunResult scan = run({"scan", dir.path(), "--json", "-d", "3", "-n", "0"}, {.timeout_seconds = LIMIT});
  expect_clean(scan);
  EXPECT_NE(scan.out.find("\"files\": 200000"), std::string::npos);
  RunResult agent = run({"--agent", "scan", dir.path()}, {.timeout_seconds = LIMIT});
  expect_clean(agent);
  std::vector<Node> nodes = check_agent_tree(agent.out);
  // An empty or unreadable stream gives no nodes, and nodes[0], the root, is read next.
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0].files, 200000u);
  RunResult list = run({"--agent", "dupes-list", dir.path(), "0"}, {.timeout_seconds = LIMIT});
  expect_clean(list);
  EXPECT_NE(list.out.find("P\t200000\t0\nD\n"), std::string::npos);
}

TEST(Hostile, NamesWithEveryByte) {
  if (windows_program()) GTEST_SKIP() << "Windows names cannot hold these bytes";
  TempDir dir;
  std::string root = dir / "r";
  make_dirs(root);
  // NUL ends a path and '/' separates its parts, so 255 values less one leave 254 names.
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    // The byte stands inside the folder's name but at the end of the file's, so each one is tried
    // in both places. The letters around it keep '.' from forming a special name.
    std::string name = "d" + std::string(1, static_cast<char>(b)) + "e";
    make_dirs(root + "/" + name);
    write_file(root + "/" + name + "/f" + std::string(1, static_cast<char>(b)), 70000);
  }
  RunResult text = run({"scan", root, "-d", "2", "-n", "0"}, {.timeout_seconds = LIMIT});
  expect_clean(text);
  RunResult json = run({"scan", root, "--json", "-d", "2", "-n", "0"}, {.timeout_seconds = LIMIT});
  expect_clean(json);
  // The comma ends the number, so that 2540 would not pass for 254.
  EXPECT_NE(json.out.find("\"files\": 254,"), std::string::npos);
  EXPECT_EQ(json.out.find("\"denied\""), std::string::npos);

  RunResult agent = run({"--agent", "scan", root}, {.timeout_seconds = LIMIT});
  expect_clean(agent);
  std::vector<Node> nodes = check_agent_tree(agent.out);
  // 1 + 508 = 509 nodes, the 1 being the root. A name that split a record or went missing would
  // change the count.
  EXPECT_EQ(nodes.size(), 1u + 254 * 2);  // each folder and its file

  RunResult list = run({"--agent", "dupes-list", root, "0"}, {.timeout_seconds = LIMIT});
  expect_clean(list);
  int candidates = 0;
  for (const auto& f : parse_records(list.out)) {
    if (f[0] != "F") continue;
    ++candidates;
    // Tabs separate fields and newlines end records, and both bytes are among the names: one
    // printed unescaped would change the number of fields here.
    EXPECT_EQ(f.size(), 7u);
  }
  EXPECT_EQ(candidates, 254);
}

TEST(Hostile, LinkLoopsAndLinksToTheRoot) {
  TempDir dir;
  std::string root = dir / "r";
  make_dirs(root + "/a/b");
  write_file(root + "/a/b/f", 70000);
  // Followed, this link and "again" would lead back to a folder above them without end, "slash"
  // would bring in the whole machine, and "self" resolves to nothing at all.
  make_symlink(root, root + "/a/b/up");
  make_symlink("/", root + "/slash");
  make_symlink("self", root + "/self");
  make_symlink(root + "/a", root + "/a/b/again");
  if (windows_program()) GTEST_SKIP() << "wine follows links to folders";
  for (std::vector<std::string> args : {std::vector<std::string>{"scan", root, "-d", "9", "-n", "0"},
                                        std::vector<std::string>{"--agent", "scan", root},
                                        std::vector<std::string>{"--agent", "dupes-list", root, "0"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    RunResult r = run(args, {.timeout_seconds = LIMIT});
    expect_clean(r);
    // Of the links, just these two are looked for by name; following the other two would show as a
    // run that does not end in time.
    EXPECT_EQ(r.out.find("slash"), std::string::npos);
    EXPECT_EQ(r.out.find("self"), std::string::npos);
  }
}

TEST(Hostile, SpecialFileSystemsEnd) {
  if (windows_program()) GTEST_SKIP() << "a Linux-only matter";
  for (std::string path : {"/proc", "/sys", "/dev"}) {
    SCOPED_TRACE(path);
    RunResult scan = run({"scan", path, "-d", "1", "-n", "3"}, {.timeout_seconds = LIMIT});
    expect_clean(scan);
    RunResult agent = run({"--agent", "scan", path}, {.timeout_seconds = LIMIT});
    expect_clean(agent);
    check_agent_tree(agent.out);
    RunResult list = run({"--agent", "dupes-list", path, "0"}, {.timeout_seconds = LIMIT});
    // Not expect_clean: messages on the error stream and the text encoding of the listing are left
    // unchecked for these folders. What counts is that it ends, with status 0 and its closing
    // record.
    EXPECT_FALSE(list.timed_out);
    EXPECT_EQ(list.status, 0);
    // The size is tested first because size() - 2 would wrap round to a huge position on a shorter
    // output, and compare would throw.
    EXPECT_TRUE(list.out.size() >= 2 && list.out.compare(list.out.size() - 2, 2, "D\n") == 0);
  }
}

// Creates, deletes, renames and locks files and folders until stopped.
class Churn {
 public:
  // The thread is started in the body, when root_, stop_ and thread_ are all constructed, since
  // run() reads the first two at once.
  explicit Churn(std::string root) : root_(std::move(root)) {
    thread_ = std::thread([this] { run(); });
  }
  // The join is needed: destroying a std::thread that is still joinable ends the whole process.
  ~Churn() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    // A fixed seed gives the same sequence of choices each time, though how they fall against the
    // program's reads still varies.
    std::mt19937 rng(42);
    while (!stop_) {
      int i = static_cast<int>(rng() % 40);
      std::string a = root_ + "/c" + std::to_string(i);
      // Never the same folder as a: i = 35 gives c2, for instance.
      std::string b = root_ + "/c" + std::to_string((i + 7) % 40);
      switch (rng() % 7) {
        case 0: ::mkdir(a.c_str(), 0755); break;
        case 1: ::mkdir((a + "/sub").c_str(), 0755); break;
        case 2: {
          // This fails whenever the folder is missing or shut at the moment. Failures are expected
          // in all these steps and simply passed over.
          int fd = ::open((a + "/f" + std::to_string(rng() % 5)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
          if (fd >= 0) {
            std::string data(rng() % 100000, 'x');
            (void)!::write(fd, data.data(), data.size());
            ::close(fd);
          }
          break;
        }
        // Works if b is missing or an empty folder; a folder with anything in it is not replaced.
        case 3: ::rename(a.c_str(), b.c_str()); break;
        case 4: remove_tree(a); break;
        case 5: ::chmod(a.c_str(), rng() % 2 ? 0 : 0755); break;
        case 6: ::unlink((a + "/f" + std::to_string(rng() % 5)).c_str()); break;
      }
    }
  }

  std::string root_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Hostile, TreeChangingWhileItIsRead) {
  TempDir dir;
  std::string root = dir / "r";
  make_dirs(root);
  for (int i = 0; i < 40; ++i) make_dirs(root + "/c" + std::to_string(i) + "/sub");
  // Declared after dir, so it is destroyed first: the thread has ended before the temporary folder
  // is removed.
  Churn churn(root);
  for (int round = 0; round < 5; ++round) {
    RunResult scan = run({"scan", root, "--json", "-d", "9", "-n", "0"}, {.timeout_seconds = LIMIT});
    expect_clean(scan);
    EXPECT_TRUE(scan.out.size() >= 2 && scan.out.compare(scan.out.size() - 2, 2, "}\n") == 0);
    RunResult agent = run({"--agent", "scan", root}, {.timeout_seconds = LIMIT});
    expect_clean(agent);
    // The totals are checked within one stream, not against the disk or another run, so they must
    // add up however the tree moves meanwhile.
    check_agent_tree(agent.out);
    RunResult list = run({"--agent", "dupes-list", root, "0"}, {.timeout_seconds = LIMIT});
    expect_clean(list);
    EXPECT_TRUE(list.out.size() >= 2 && list.out.compare(list.out.size() - 2, 2, "D\n") == 0);
  }
}

TEST(Hostile, FilesChangingWhileTheyAreDigested) {
  TempDir dir;
  const std::size_t size = 8 << 20;
  std::string path = dir / "moving";
  write_file(path, size, 'm');
  // The digests of the steady content, taken before anything moves.
  std::string request;
  for (char mode : {'p', 'q', 'f', 'm', 's'}) request += std::string(1, mode) + "\t" + std::to_string(size) + "\t" + path + "\n";
  RunResult steady = run({"--agent", "dupes-hash"}, {.stdin_data = request});
  auto expected = parse_records(steady.out);
  ASSERT_EQ(expected.size(), 5u);
  for (const auto& f : expected) ASSERT_EQ(f[0], "H");

  // One writer shrinks the file and grows it back with the same bytes, one
  // appends and cuts back: whatever a digest meets, it is the steady
  // digest or the file changed.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::string data(size, 'm');
    while (!stop) {
      // Opened without O_TRUNC, so the file never drops below size / 3 = 2796202 bytes. It is then
      // refilled to 8388608, is 4 bytes longer for a moment, and is cut back.
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) continue;
      (void)!::ftruncate(fd, static_cast<off_t>(size / 3));
      (void)!::pwrite(fd, data.data() + size / 3, size - size / 3, static_cast<off_t>(size / 3));
      (void)!::pwrite(fd, "grow", 4, static_cast<off_t>(size));
      (void)!::ftruncate(fd, static_cast<off_t>(size));
      ::close(fd);
    }
  });
  std::string many;
  for (int i = 0; i < 40; ++i) many += request;
  RunResult r = run({"--agent", "dupes-hash"}, {.stdin_data = many, .timeout_seconds = LIMIT});
  // The writer is stopped and joined before the first ASSERT below, which could otherwise leave
  // the function with the thread still running on its local variables.
  stop = true;
  writer.join();
  expect_clean(r);
  auto replies = parse_records(r.out);
  ASSERT_EQ(replies.size(), 200u);
  int changed = 0;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (replies[i] == std::vector<std::string>{"X", "changed while comparing"}) {
      ++changed;
      continue;
    }
    // Replies come in the order of the requests, which repeat five modes: reply 7 is held against
    // expected[2], the 'f' digest.
    EXPECT_EQ(replies[i], expected[i % 5]) << "request " << i;
  }
  // Without one changed reply the writer never met a digest, and the run would have shown nothing.
  EXPECT_GT(changed, 0);
}

// Listed folders are kept open for their subfolders to be opened relative to
// them, as many as the descriptor limit allows; past that, folders are opened
// by path. A process started with few descriptors must see the same tree.
TEST(Hostile, FewDescriptorsChangeNothing) {
  if (windows_program()) GTEST_SKIP() << "descriptor limits are a POSIX matter";
  TempDir dir;
  std::string root = dir / "r";
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 3; ++j) {
      std::string sub = root + "/" + std::to_string(i) + "/" + std::to_string(j);
      make_dirs(sub + "/deeper");
      // Every file has a size of its own, from 70000 to 70119, so no two of the 120 can be taken
      // for each other.
      write_file(sub + "/deeper/f", 70000 + i * 3 + j);
    }
  }
  // Sorted, because the two runs may find the files in different orders. The name is the last
  // field and comes escaped.
  auto candidates = [](const std::string& out) {
    std::vector<std::string> found;
    for (const auto& f : parse_records(out)) {
      if (f[0] == "F") found.push_back(f[1] + " " + unescape_field(f.back()));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  // 48 descriptors, soft and hard, leave room to keep 24 folders open.
  const std::vector<std::string> few = {"--nofile=48", program_path()};
  const std::vector<std::vector<std::string>> commands = {
      {"scan", root, "--json", "-d", "9", "-n", "1000"},
      {"--agent", "dupes-list", root, "0"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    RunResult plenty = run(args, {.timeout_seconds = LIMIT});
    // prlimit takes its own option, then the program and its arguments, and becomes that program,
    // so the output and status seen are the program's.
    std::vector<std::string> limited_args = few;
    limited_args.insert(limited_args.end(), args.begin(), args.end());
    RunResult limited = run(limited_args, {.program = "/usr/bin/prlimit", .timeout_seconds = LIMIT});
    EXPECT_EQ(limited.err, "");
    EXPECT_EQ(limited.status, 0);
    EXPECT_EQ(plenty.status, 0);
    if (args[0] == "scan") {
      EXPECT_EQ(limited.out, plenty.out);
      // Equal outputs could be equally wrong, so the count is also held against the 40 * 3 files
      // made above.
      EXPECT_NE(plenty.out.find("\"files\": 120,"), std::string::npos) << plenty.out.substr(0, 400);
    } else {
      std::vector<std::string> found = candidates(limited.out);
      EXPECT_EQ(found.size(), 120u);
      EXPECT_EQ(found, candidates(plenty.out));
    }
  }
}

// Threads a sanitizer's runtime runs beside the program's own.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned RUNTIME_THREADS = 1;
#else
constexpr unsigned RUNTIME_THREADS = 0;
#endif

TEST(Hostile, ThreadLimitsChangeNothing) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root to run the program as a user held to a thread limit";
  if (windows_program()) GTEST_SKIP() << "thread limits are a POSIX matter";
  TempDir dir;
  std::string root = dir / "r";
  for (int i = 0; i < 12; ++i) {
    make_dirs(root + "/" + std::to_string(i) + "/sub");
    write_file(root + "/" + std::to_string(i) + "/sub/f", 70000 + i);
  }
  write_file(root + "/large", 9 << 20);
  std::string large = "m\t" + std::to_string(9 << 20) + "\t" + root + "/large\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    unsigned max_processes;  // room for the main thread and what must run beside it
  };
  const Case cases[] = {
      // The scan thread and one worker; the other seven are refused.
      {{"scan", root, "--json", "-d", "9", "-n", "0"}, "", 3},
      // The progress thread and one walker.
      {{"--agent", "dupes-list", root, "0"}, "", 3},
      // No thread beside the main one: MD5 and SHA-1 read for themselves.
      {{"--agent", "dupes-hash"}, large + "s" + large.substr(1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // This run has another user than the limited one: Linux counts the processes and threads of a
    // user together, so a leftover of this run would otherwise use up the other's room.
    RunResult plenty = run(c.args, {.stdin_data = c.input, .uid = NOBODY, .timeout_seconds = LIMIT});
    // The leak checker needs a thread of its own at the end; it is not what
    // this test is about.
    RunResult limited = run(c.args, {.env = {{"HSC_THREADS", "8"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                                     .stdin_data = c.input,
                                     .uid = LIMITED_USER,
                                     .max_processes = c.max_processes + RUNTIME_THREADS,
                                     .timeout_seconds = LIMIT});
    expect_clean(limited);
    EXPECT_EQ(plenty.status, 0);
    if (c.args[1] == "dupes-list") {
      // Candidates come in whatever order the walkers find them, with
      // progress records between them as time goes.
      auto sorted = [](const std::string& out) {
        std::vector<std::vector<std::string>> records;
        for (auto& f : parse_records(out)) {
          // Progress records depend on timing, so they are dropped before the rest is compared as
          // a sorted list of whole records.
          if (f[0] != "P") records.push_back(f);
        }
        std::sort(records.begin(), records.end());
        return records;
      };
      EXPECT_EQ(sorted(limited.out), sorted(plenty.out));
    } else {
      EXPECT_EQ(limited.out, plenty.out);
    }
  }
}

TEST(Hostile, ReadersThatGoAway) {
  TempDir dir;
  make_dirs(dir / "r/a");
  write_file(dir / "r/a/f", 100000);
  // The one request is given to every command below, though dupes-hash is the one that is fed by
  // its input.
  std::string hash = "f\t100000\t" + dir / "r/a/f" + "\n";
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"--version"},
      {"scan", dir / "r"},
      {"scan", dir / "r", "--json"},
      {"--agent", "version"},
      {"--agent", "scan", dir / "r"},
      {"--agent", "dupes-list", dir / "r", "1"},
      {"--agent", "dupes-hash"},
  };
  for (const auto& args : commands) {
    // Each command meets both an output closed from the start and one that is broken, and must end
    // quietly with status 0 even though what it prints is lost.
    for (bool closed : {true, false}) {
      SCOPED_TRACE(args.back() + (closed ? " closed" : " broken"));
      RunOptions options{.stdin_data = hash, .timeout_seconds = LIMIT};
      (closed ? options.close_stdout : options.broken_stdout) = true;
      RunResult r = run(args, options);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
  // With no input to read at all there are no requests, so the agent answers nothing and still
  // ends with status 0.
  RunResult no_input = run({"--agent", "dupes-hash"}, {.close_stdin = true, .timeout_seconds = LIMIT});
  EXPECT_EQ(no_input.out, "");
  EXPECT_EQ(no_input.status, 0);
  RunResult folder_input = run({"--agent", "dupes-hash"}, {.timeout_seconds = LIMIT});
  EXPECT_EQ(folder_input.status, 0);
}

}  // namespace
}  // namespace hsc::test
