// The window's routes over a WindowState whose jobs run agents in memory.
#include "frontend/window/routes.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <functional>
#include <thread>

#include "fake_agent.h"
#include "frontend/window/page_assets.h"
#include "frontend/model/tree_edit.h"

namespace hsc::app {
namespace {

using test::FakeAgent;
using test::file_record;

const std::string SECRET = "00112233445566778899aabbccddeeff0011223344556677";
const std::string TOKEN = "ffeeddccbbaa99887766554433221100ffeeddccbbaa9988";
// HOST below repeats this number as text. The two must agree, since a request naming another port
// is refused with 403.
constexpr unsigned PORT = 40123;
const std::string HOST = "127.0.0.1:40123";

// The agent's entries: ids and times 0, as a platform that gives none.
const std::string SCAN_OUTPUT =
    "E\td\t0\t0\t0\t0\t1\t0\t0\t/data\n"
    "P\t0\t0\t0\n"
    "L\t0\t1\n"
    "E\td\t0\t0\t0\t0\t1\t0\t0\tsmall\n"
    "E\td\t0\t0\t0\t0\t1\t0\t0\tbig\n"
    "E\td\t0\t0\t0\t0\t1\t0\t0\tlocked\n"
    "E\tf\t1000\t1000\t0\t0\t1\t0\t0\tnotes\\ttab\n"
    "L\t1\t1\n"
    "E\tf\t1000\t1000\t0\t0\t1\t0\t0\tinner\n"
    "L\t2\t1\n"
    "E\tf\t5000\t5000\t0\t0\t1\t0\t0\tvideo \"1\".mkv\n"
    "L\t3\t3\n"
    "P\t4\t7000\t0\n"
    "D\n";

// The duplicate search's agent: three copies of one content, two of another.
std::unique_ptr<FakeAgent> dupes_agent() {
  auto agent = std::make_unique<FakeAgent>();
  const std::pair<const char*, const char*> files[] = {
      {"/data/a/one", "same content"}, {"/data/a/two", "same content"}, {"/data/b/three", "same content"},
      {"/data/b/x", "other"},          {"/data/b/y", "other"},          {"/data/c/alone", "unique words"},
  };
  for (auto [path, content] : files) {
    agent->files[path] = content;
    // The size of the map after the insert serves as the file id, so the files get 1 to 6 in the
    // order listed and /data/a/one has id 1. The record of the second name further down relies on
    // that.
    agent->list_output += file_record(std::string(content).size(), 1, agent->files.size(), path);
  }
  // A second name of /data/a/one (the same file id): one copy, two names.
  agent->files["/data/c/link"] = "same content";
  agent->list_output += file_record(12, 1, 1, "/data/c/link");
  // The 7 counts the records written: six files and the second name.
  agent->list_output += "P\t7\t0\t0\nD\n";
  return agent;
}

// A scan that never ends until it is stopped.
struct EndlessAgent final : ChildSet {
  // Points at the counter in Window, which must outlive every agent.
  std::atomic<int>* alive;
  std::string out = "P\t1\t2\t0\n";
  // The constructor counts up and the destructor down, so the counter tells how many agents exist
  // at this moment. That is how the tests see that a stopped or replaced job has really let go of
  // its agent.
  explicit EndlessAgent(std::atomic<int>* a) : alive(a) { ++*alive; }
  ~EndlessAgent() override { --*alive; }
  std::error_code start(const std::vector<std::string>&, bool, ChildId& id) override {
    id = 0;
    return {};
  }
  void send(ChildId, std::string_view) override {}
  void close_input(ChildId) override {}
  bool wait(int) override { return true; }
  std::string& output(ChildId) override { return out; }
  const std::string& errors(ChildId) const override { return out; }
  // The job never sees its agent end, so it stays Running until it is stopped or replaced.
  bool ended(ChildId) const override { return false; }
  int status(ChildId) const override { return -1; }
};

struct Window {
  std::string scan_output = SCAN_OUTPUT;
  std::function<void()> on_start;  // runs as the scan's agent starts
  // Only the length matters: the entries stay empty. It tells the factory below whether the next
  // agent is the scan's (none handed out yet) or the duplicate search's.
  std::vector<std::vector<std::string>> started;
  // Declared before the state on purpose. Members are destroyed in reverse order, so the state and
  // its jobs go first, while the counter and the other members the factory uses still exist.
  std::atomic<int> endless_alive{0};
  // Atomic because the test sets it while a job in another thread may be asking for its agent.
  std::atomic<bool> endless{false};
  WindowState state{WindowOptions{
      [this]() -> std::unique_ptr<ChildSet> {
        // Endless agents are handed out before anything is added to `started`, so they do not
        // shift which ordinary agent comes next.
        if (endless) return std::make_unique<EndlessAgent>(&endless_alive);
        // Runs before scan_output is read two lines further down, so the hook may still write the
        // output this very scan will give.
        if (on_start) on_start();
        // The first ordinary agent is the scan's and every later one is the duplicate search's. A
        // test that scans a second time must clear `started` first, or its scan would be given the
        // search's records.
        auto agent = started.empty() ? std::make_unique<FakeAgent>() : dupes_agent();
        if (started.empty()) agent->list_output = scan_output;
        started.push_back({});
        return agent;
      },
      [](const std::string& path) { return path != "/not-a-folder"; },
      [](const std::string& folder) { return folder + "/"; },
      2,
      // Space on disk is known of one file only; the others count their bytes.
      [](const std::string& path) -> std::optional<std::uint64_t> {
        // The 4096 differs from the file's 12 bytes, so a report that mixed up length and space on
        // disk would show it.
        if (path == "/data/a/one") return 4096;
        return std::nullopt;
      }}};
  // Built from the state, so it has to be declared after it.
  Routes routes{state, SECRET, TOKEN, PORT};

  // Whether n endless agents are running, once a job started in another
  // thread has asked for its agent: the test turns `endless` off only after.
  bool endless_running(int n) {
    // Gives up after 1000 waits of 10 ms, about ten seconds. The count is compared once more after
    // the loop, so a job that never gets there fails the test instead of hanging it.
    for (int i = 0; i < 1000 && endless_alive != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return endless_alive == n;
  }

  // As the page calls: a POST carries the token.
  HttpResponse call(const std::string& method, const std::string& route, const std::string& host = HOST) {
    // Puts the secret in front of the route, so a test names just the part after it. Methods other
    // than POST go without a token; a test that needs another mix builds its HttpRequest by hand.
    return routes.handle({method, "/" + SECRET + route, host, "", method == "POST" ? TOKEN : ""});
  }
};

TEST(WindowRoutes, RefusesWithoutTheSecretOrOurHost) {
  Window w;
  const HttpRequest refused[] = {
      {"GET", "/", HOST, ""},
      {"GET", "/api/state", HOST, ""},
      {"GET", "/index.html", HOST, ""},
      {"GET", "/" + SECRET.substr(1) + "/api/state", HOST, ""},
      {"GET", "/" + SECRET + "/api/state", "attacker.example:40123", ""},
      {"GET", "/" + SECRET + "/api/state", "127.0.0.1:1", ""},
      {"POST", "/" + SECRET + "/api/scan?folder=/", HOST, "http://attacker.example"},
  };
  // A missing secret, one short of its first character, another host name and another port all get
  // the same answer: 403 with neither body nor content type, so the answer does not tell which
  // check failed.
  for (const HttpRequest& r : refused) {
    SCOPED_TRACE(r.target + " " + r.host);
    HttpResponse answer = w.routes.handle(r);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.content_type, "");
  }
  EXPECT_EQ(w.state.scan().state, JobState::Idle) << "a refused request changes nothing";
}

TEST(WindowRoutes, OnlyAPostWithThePagesTokenChangesAnything) {
  Window w;
  EXPECT_NE(w.call("GET", "/").body.find("<meta name=\"hsc-token\" content=\"" + TOKEN + "\">"), std::string::npos)
      << "the page carries its token";
  const std::string scan = "/" + SECRET + "/api/scan?folder=/data";
  // The token has to match as a whole: one character less, one more, or the secret in its place
  // are all refused. OPTIONS, PUT and DELETE are refused even with the right token.
  const HttpRequest refused[] = {
      {"POST", scan, HOST, "", ""},
      {"POST", scan, HOST, "", TOKEN.substr(1)},
      {"POST", scan, HOST, "", SECRET},
      {"POST", scan, HOST, "", TOKEN + "0"},
      {"OPTIONS", scan, HOST, "", ""},
      {"OPTIONS", scan, HOST, "", TOKEN},
      {"PUT", scan, HOST, "", TOKEN},
      {"DELETE", scan, HOST, "", TOKEN},
      {"POST", "/" + SECRET + "/api/stop", HOST, "", ""},
      {"POST", "/" + SECRET + "/api/dupes/start", HOST, "", ""},
      {"POST", "/" + SECRET + "/api/bye", HOST, "", ""},
  };
  for (const HttpRequest& r : refused) {
    SCOPED_TRACE(r.method + " " + r.target + " token " + r.token);
    HttpResponse answer = w.routes.handle(r);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "");
  }
  EXPECT_EQ(w.state.scan().state, JobState::Idle) << "a refused request changes nothing";
  // The counterpart to the refusals: the same target and host pass once the method is POST and the
  // token is right, so it was not something else in the request that failed above.
  EXPECT_EQ(w.routes.handle({"POST", scan, HOST, "", TOKEN}).status, 200);
}

TEST(WindowRoutes, AFolderHoldingNulIsRefused) {
  Window w;
  // %00 decodes to a real NUL inside the string. A system call that takes a C string would stop
  // there and see /data, a different folder from the one asked for, so the name has to be refused
  // before a job starts.
  HttpResponse answer = w.call("POST", "/api/scan?folder=%2Fdata%00x");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "{\"error\":\"a folder's name cannot hold a NUL character\"}");
  EXPECT_EQ(w.state.scan().state, JobState::Idle);
  EXPECT_TRUE(w.started.empty()) << "no agent was started";
}

TEST(WindowRoutes, ServesThePageFilesAndNothingElse) {
  Window w;
  HttpResponse index = w.call("GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<script type=\"module\" src=\"app.js\">"), std::string::npos);
  for (const PageAsset& asset : page_assets()) {
    SCOPED_TRACE(asset.name);
    HttpResponse answer = w.call("GET", "/" + std::string(asset.name));
    EXPECT_EQ(answer.status, 200);
    // The index page is the one asset that is changed on its way out, as the token is written into
    // it. The others must arrive byte for byte.
    EXPECT_EQ(answer.body, asset.name == "index.html" ? page_with_token(asset.bytes, TOKEN) : asset.bytes);
    // Without this an asset embedded with no content would pass, since two empty strings are
    // equal.
    EXPECT_FALSE(asset.bytes.empty());
  }
  EXPECT_EQ(w.call("GET", "/app.js").content_type, "text/javascript; charset=utf-8");
  EXPECT_NE(w.call("GET", "/d3-hierarchy.js").body.find("treemapSquarify"), std::string::npos);
  // These carry the right secret, so the answer is 404 and not 403. Names are matched against the
  // known assets and routes: a path that climbs out, one from the source tree and a near miss like
  // /index.htm all find nothing.
  for (const char* path : {"/../CMakeLists.txt", "/etc/passwd", "/api/nothing", "/frontend/page/app.js", "/index.htm"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(w.call("GET", path).status, 404);
  }
  // A known route called with the wrong method is 405, which sets it apart from an unknown one.
  EXPECT_EQ(w.call("POST", "/index.html").status, 405);
  EXPECT_EQ(w.call("GET", "/api/scan?folder=/data").status, 405) << "changes need POST";
  EXPECT_EQ(w.call("POST", "/api/state").status, 405);
}

TEST(WindowRoutes, ScanThenNodesWithChildrenLargestFirst) {
  Window w;
  // No scan has finished, so there is no tree to look in: 409, where a malformed id in a scanned
  // tree gives 400.
  EXPECT_EQ(w.call("GET", "/api/node?id=0").status, 409);
  HttpResponse bad = w.call("POST", "/api/scan?folder=%2Fnot-a-folder");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"/not-a-folder does not exist\"}");
  ASSERT_EQ(w.call("POST", "/api/scan?folder=%2Fdata").status, 200);
  // The 200 above says only that the scan was started; its work goes on in another thread, and the
  // tree may be read once that is done.
  w.state.wait_for_jobs();
  ScanSnapshot scan = w.state.scan();
  ASSERT_EQ(scan.state, JobState::Done) << scan.error;
  // This is the agent's own progress count, the 4 in its last P line. The tree built from the
  // entries holds three files, which is what the state reports below, so the two numbers differ on
  // purpose.
  EXPECT_EQ(scan.counts.files, 4u);

  HttpResponse state = w.call("GET", "/api/state");
  EXPECT_NE(state.body.find("\"scan\":{\"state\":\"done\",\"serial\":1,\"folder\":\"/data\",\"elapsed_ms\":"),
            std::string::npos) << state.body;
  // The tree's totals: its files, each once.
  EXPECT_NE(state.body.find("\"files\":3,\"bytes\":7000,\"volume_used\":0,\"nodes\":7,\"denied\":1,"),
            std::string::npos) << state.body;
  EXPECT_NE(state.body.find("\"recent\":[\"/data\"]"), std::string::npos) << state.body;

  HttpResponse root = w.call("GET", "/api/node?id=0&depth=1");
  ASSERT_EQ(root.status, 200);
  // Both sizes and the time of every node, as large ones by name; the folder
  // of no bytes has no tile, so it is in the rest (the list of the folder
  // has it).
  const std::string facts = "\"mtime\":0,\"files\":1,\"link\":false,\"denied\":false,";
  // big comes first with 5000; notes and small both have 1000, so their names decide. The ids
  // follow the tree laid out depth first and not the agent's numbering: small is 1 and its file 2,
  // so big is 3 here though the agent's L line calls it 2.
  EXPECT_EQ(root.body,
            "{\"path\":[{\"id\":0,\"name\":\"/data\"}],\"total\":7000,\"total_apparent\":7000,\"offset\":0,"
            "\"offset_size\":0,\"offset_apparent\":0,\"node\":"
            "{\"id\":0,\"name\":\"/data\",\"kind\":\"dir\",\"size\":7000,\"apparent\":7000,\"mtime\":0,\"files\":3,"
            "\"link\":false,\"denied\":false,\"has_children\":true,\"children\":["
            "{\"id\":3,\"name\":\"big\",\"kind\":\"dir\",\"size\":5000,\"apparent\":5000," + facts + "\"has_children\":true},"
            "{\"id\":6,\"name\":\"notes\\ttab\",\"kind\":\"file\",\"size\":1000,\"apparent\":1000," + facts +
            "\"has_children\":false},"
            "{\"id\":1,\"name\":\"small\",\"kind\":\"dir\",\"size\":1000,\"apparent\":1000," + facts + "\"has_children\":true}"
            "],\"rest_count\":1,\"rest_size\":0,\"rest_apparent\":0}}");
  // The path runs from the scanned folder down to the node itself, with the id of each step.
  // Quotes in a name are escaped there as well.
  HttpResponse deep = w.call("GET", "/api/node?id=4");
  EXPECT_TRUE(deep.body.starts_with(
      "{\"path\":[{\"id\":0,\"name\":\"/data\"},{\"id\":3,\"name\":\"big\"},{\"id\":4,\"name\":\"video \\\"1\\\".mkv\"}]"))
      << deep.body;
  EXPECT_NE(deep.body.find("\"name\":\"video \\\"1\\\".mkv\""), std::string::npos) << deep.body;
  // The tree has seven nodes, so 9 is out of range. The last id does not fit in 64 bits and must
  // be refused, not wrapped round to some node that exists.
  for (const char* query : {"?id=9", "?id=x", "?id=-1", "?id=0&depth=z", "?id=99999999999999999999"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(w.call("GET", std::string("/api/node") + query).status, 400);
  }
}

TEST(WindowRoutes, DuplicatesOfTheScannedFolder) {
  Window w;
  EXPECT_EQ(w.call("POST", "/api/dupes/start").status, 400) << "nothing scanned yet";
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  w.state.wait_for_jobs();
  // The scan has taken the first agent by now, so the factory gives this job the duplicate
  // search's.
  ASSERT_EQ(w.call("POST", "/api/dupes/start").status, 200);
  w.state.wait_for_jobs();
  DupesSnapshot dupes = w.state.dupes();
  ASSERT_EQ(dupes.state, JobState::Done) << dupes.error;
  HttpResponse report = w.call("GET", "/api/dupes");
  ASSERT_EQ(report.status, 200);
  // Largest reclaim first: 2 × 12 bytes, then 5 bytes. What a group gives
  // back is space on disk, every copy's but the largest: /data/a/one takes
  // 4096, the others their bytes, so 12 + 12, then 5. The second name of
  // /data/a/one is shown with it, never as a copy of its own.
  std::size_t folders = report.body.find("{\"name\":\"/data\"");
  // The body is compared in two parts, cut where the folder tree begins. The 5 files are the
  // copies in the two groups: /data/c/link is a further name and /data/c/alone has no twin, so
  // neither is counted.
  EXPECT_EQ(report.body.substr(0, folders),
            "{\"serial\":2,\"files\":5,\"reclaim\":29,\"skipped\":0,\"unreadable\":0,\"group_count\":2,\"groups\":["
            "{\"size\":12,\"reclaim\":24,\"files\":[\"/data/a/one\",\"/data/a/two\",\"/data/b/three\"],"
            "\"also\":{\"0\":[\"/data/c/link\"]},\"keep\":0,\"copies\":["
            "{\"modified\":1700000000,\"disk\":4096},{\"modified\":1700000000,\"disk\":12},"
            "{\"modified\":1700000000,\"disk\":12}]},"
            "{\"size\":5,\"reclaim\":5,\"files\":[\"/data/b/x\",\"/data/b/y\"],\"also\":{},\"keep\":0,\"copies\":["
            "{\"modified\":1700000000,\"disk\":5},{\"modified\":1700000000,\"disk\":5}]}],\"folders\":");
  // A folder gives back every copy inside it while a copy stays elsewhere:
  // a holds two of three copies, 4096 + 12; b one of three (12) and the
  // whole other pair, which keeps one (5).
  EXPECT_EQ(report.body.substr(folders),
            "{\"name\":\"/data\",\"reclaim\":29,\"copies\":5,\"children\":["
            "{\"name\":\"a\",\"reclaim\":4108,\"copies\":2,\"children\":[],\"more\":0},"
            "{\"name\":\"b\",\"reclaim\":17,\"copies\":3,\"children\":[],\"more\":0}],\"more\":0}}");
}

TEST(WindowRoutes, StopEndsTheAgentAtOnce) {
  Window w;
  w.endless = true;
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  EXPECT_EQ(w.state.scan().state, JobState::Running);
  ASSERT_EQ(w.call("POST", "/api/stop").status, 200);
  // Read without waiting for the jobs: by the time the stop request is answered, the state is
  // already Stopped and the agent destroyed.
  EXPECT_EQ(w.state.scan().state, JobState::Stopped);
  EXPECT_EQ(w.endless_alive, 0);
  // A new scan replaces a running one, and its agent goes too.
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/one").status, 200);
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/two").status, 200);
  // One agent and not two: the scan of /one gave up its agent when /two took its place.
  EXPECT_TRUE(w.endless_running(1));
  // The latest folder comes first, and a scan that was stopped or replaced keeps its place among
  // the recent ones.
  EXPECT_NE(w.call("GET", "/api/state").body.find("\"recent\":[\"/two\",\"/one\",\"/data\"]"), std::string::npos);
}

TEST(WindowRoutes, ListsOfTheWholeScan) {
  Window w;
  for (const char* route : {"/api/find?q=a", "/api/largest-files", "/api/kinds", "/api/denied", "/api/files?id=1"}) {
    SCOPED_TRACE(route);
    EXPECT_EQ(w.call("GET", route).status, 409) << "nothing scanned yet";
    // The method is checked before the state, so a POST gets 405 even while a GET would get 409.
    EXPECT_EQ(w.call("POST", route).status, 405);
  }
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  w.state.wait_for_jobs();
  // The passes over the tree say how long they took; the rest is fixed.
  auto untimed = [](std::string body) {
    EXPECT_TRUE(body.starts_with("{\"took_us\":")) << body;
    // The time taken is the first field, so everything up to the first comma is cut and the
    // opening brace put back. The rest can then be compared exactly.
    return "{" + body.substr(body.find(',') + 1);
  };
  // Paths are joined with the system's separator (escaped in JSON on Windows).
  const std::string sep = live_path_separator() == '/' ? "/" : "\\\\";
  const std::string facts = "\"mtime\":0,\"files\":1,\"link\":false,\"denied\":false,\"has_children\":false,";
  // Capitals in the query do not matter: VIDEO finds the name in small letters. The hit also
  // carries its folder's id, 3 for big, and the whole path.
  EXPECT_EQ(untimed(w.call("GET", "/api/find?q=VIDEO").body),
            "{\"count\":1,\"count_files\":1,\"count_folders\":0,\"hits\":[{\"id\":4,\"name\":\"video \\\"1\\\".mkv\","
            "\"kind\":\"file\",\"size\":5000,\"apparent\":5000," + facts +
            "\"path\":\"/data" + sep + "big" + sep + "video \\\"1\\\".mkv\",\"folder\":3}],\"inside_count\":0,\"inside\":[]}");
  EXPECT_EQ(w.call("GET", "/api/denied").body,
            "{\"count\":1,\"count_files\":0,\"count_folders\":1,\"folders\":[{\"id\":5,\"name\":\"locked\",\"kind\":\"dir\","
            "\"size\":0,\"apparent\":0,\"mtime\":0,\"files\":0,\"link\":false,\"denied\":true,\"has_children\":false,"
            "\"path\":\"/data" + sep + "locked\",\"folder\":0}],\"inside_count\":0,\"inside\":[]}");
  std::string largest = untimed(w.call("GET", "/api/largest-files").body);
  EXPECT_TRUE(largest.starts_with("{\"count\":3,\"count_files\":3,\"count_folders\":0,\"files\":[{\"id\":4,")) << largest;
  // A name without a dot belongs to the kind with the empty extension: inner and notes, 1000 bytes
  // each, make its 2000.
  EXPECT_EQ(untimed(w.call("GET", "/api/kinds").body),
            "{\"kinds\":[{\"extension\":\"mkv\",\"bytes\":5000,\"files\":1},{\"extension\":\"\",\"bytes\":2000,"
            "\"files\":2}],\"other_kinds\":0,\"other_bytes\":0,\"other_files\":0,\"grouped_bytes\":0,"
            "\"grouped_files\":0,\"total\":7000}");
  // Only a group of smaller files is read again from disk.
  for (const char* route : {"/api/files?id=1", "/api/files?id=0", "/api/files?id=99", "/api/files?id=x", "/api/files"}) {
    SCOPED_TRACE(route);
    EXPECT_EQ(w.call("GET", route).status, 400);
  }
}

// A second name of a file, times, lengths apart from sizes on disk, and
// names whose kind is not their last dot's.
const std::string NAMED_SCAN =
    "E\td\t0\t0\t0\t0\t1\t0\t0\t/data\n"
    "L\t0\t1\n"
    "E\td\t0\t0\t0\t0\t1\t1700000300\t0\tphotos\n"
    "E\tf\t4096\t3000\t0\t11\t2\t1700000000\t0\tx.jpg\n"
    "E\tf\t2048\t2000\t0\t13\t1\t1600000000\t0\tlibc.so.6\n"
    "E\tf\t0\t10\t0\t14\t1\t1650000000\t0\tREADME\n"
    "L\t1\t1\n"
    "E\tf\t4096\t3000\t0\t11\t2\t1700000000\t0\ta.jpg\n"
    "E\tf\t8192\t8000\t0\t12\t1\t1700000100\t0\tb.JPG\n"
    "P\t5\t14336\t0\n"
    "D\n";

TEST(WindowRoutes, EveryFileWithItsFactsCountedOnceSortedAndFound) {
  Window w;
  w.scan_output = NAMED_SCAN;
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  w.state.wait_for_jobs();
  ASSERT_EQ(w.state.scan().state, JobState::Done) << w.state.scan().error;
  auto untimed = [](std::string body) { return "{" + body.substr(body.find(',') + 1); };
  // The further name of a.jpg is marked and adds nothing to the folder.
  std::string root = w.call("GET", "/api/node?id=0&depth=2").body;
  // On disk 4096 + 8192 + 2048 + 0 = 14336, in length 3000 + 8000 + 2000 + 10 = 13010. x.jpg has
  // the file id of a.jpg and is left out of both sums.
  EXPECT_NE(root.find("\"node\":{\"id\":0,\"name\":\"/data\",\"kind\":\"dir\",\"size\":14336,\"apparent\":13010,"),
            std::string::npos) << root;
  std::string listed = w.call("GET", "/api/list?id=0").body;
  // The agent names x.jpg first, but a.jpg comes first in the laid-out tree and holds the bytes,
  // so x.jpg is the one marked as a link. It still shows its own sizes.
  EXPECT_NE(listed.find("\"name\":\"x.jpg\",\"kind\":\"file\",\"size\":4096,\"apparent\":3000,\"mtime\":1700000000,"
                        "\"files\":1,\"link\":true,"), std::string::npos) << listed;
  EXPECT_NE(root.find("\"name\":\"a.jpg\",\"kind\":\"file\",\"size\":4096,\"apparent\":3000,\"mtime\":1700000000,"
                      "\"files\":1,\"link\":false,"), std::string::npos) << root;
  // The list of a folder in each order, every item in it.
  auto order = [&](const std::string& query) {
    std::string body = w.call("GET", "/api/list?id=0" + query).body;
    std::vector<std::string> out;
    // Steps from one name field to the next; the 8 is the length of the searched text, so the
    // value starts right after it. Stopping at the next quote is enough because no name in this
    // scan holds one.
    for (std::size_t at = body.find("\"name\":\""); at != std::string::npos; at = body.find("\"name\":\"", at + 1)) {
      out.push_back(body.substr(at + 8, body.find('"', at + 8) - at - 8));
    }
    EXPECT_TRUE(body.starts_with("{\"folder\":0,\"offset\":0,\"count\":4,\"items\":[")) << body;
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(order(""), (Names{"photos", "libc.so.6", "README", "x.jpg"}));  // both 0 bytes on disk: by name
  // x.jpg shows 3000 bytes but ranks as 0, below README with 10, since its bytes are counted at
  // a.jpg.
  EXPECT_EQ(order("&measure=apparent"), (Names{"photos", "libc.so.6", "README", "x.jpg"}));
  // Capitals are ignored here: by plain byte order README would come before both libc.so.6 and
  // photos.
  EXPECT_EQ(order("&sort=name"), (Names{"libc.so.6", "photos", "README", "x.jpg"}));
  // Newest first, the folder by its own time of 1700000300.
  EXPECT_EQ(order("&sort=time"), (Names{"photos", "x.jpg", "README", "libc.so.6"}));
  EXPECT_EQ(order("&sort=count"), (Names{"photos", "libc.so.6", "README", "x.jpg"}));
  // Find: the exact count, the files below the folder shown.
  std::string found = untimed(w.call("GET", "/api/find?q=*.JPG&within=1").body);
  EXPECT_TRUE(found.starts_with("{\"count\":3,\"count_files\":3,\"count_folders\":0,\"hits\":[")) << found;
  EXPECT_TRUE(found.ends_with("\"inside_count\":2,\"inside\":[2,3],\"holding\":[[1,2]]}")) << found;
  EXPECT_TRUE(untimed(w.call("GET", "/api/find?q=nothing%20like%20it").body)
                  .starts_with("{\"count\":0,\"count_files\":0,\"count_folders\":0,\"hits\":[]")) ;
  // Kinds: the version number is no kind; the further name counts no bytes.
  EXPECT_EQ(untimed(w.call("GET", "/api/kinds?measure=apparent").body),
            "{\"kinds\":[{\"extension\":\"jpg\",\"bytes\":11000,\"files\":3},{\"extension\":\"so\",\"bytes\":2000,"
            "\"files\":1},{\"extension\":\"\",\"bytes\":10,\"files\":1}],\"other_kinds\":0,\"other_bytes\":0,"
            "\"other_files\":0,\"grouped_bytes\":0,\"grouped_files\":0,\"total\":13010}");
  std::string so = untimed(w.call("GET", "/api/kind-files?ext=so&within=0").body);
  EXPECT_TRUE(so.ends_with("\"inside_count\":1,\"inside\":[5],\"holding\":[[0,1]]}")) << so;
  // An empty ext asks for the files without an extension and is not an error. README is the only
  // one and lies outside photos, so nothing is inside and the holding list is left out.
  std::string none = untimed(w.call("GET", "/api/kind-files?ext=&within=1").body);
  EXPECT_TRUE(none.ends_with("\"inside_count\":0,\"inside\":[]}")) << none;
  for (const char* bad : {"/api/list?id=99", "/api/list", "/api/find?q=a&within=99", "/api/node?id=0&area=x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(w.call("GET", bad).status, 400);
  }
}

TEST(WindowRoutes, FoldersAsTheUserTypesThem) {
  Window w;
  const char* home = std::getenv("HOME");
  struct Case {
    std::string typed, error;
  };
  const Case cases[] = {
      {"", "choose a folder to scan"},
      {"/not-a-folder", "/not-a-folder does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // start_scan gives back the reason as text, and an empty string when the scan has started.
    EXPECT_EQ(w.state.start_scan(c.typed), c.error);
  }
  // A relative path starts at the program's current folder; what is scanned
  // and shown is the whole path. ".." is the system's: the folder above.
  const std::filesystem::path here = std::filesystem::current_path();
  const std::pair<std::string, std::string> relative[] = {
      {"usr/share", (here / "usr" / "share").string()},
      {"./x/", (here / "x").string()},
      {"a//b/.", (here / "a" / "b").string()},
      {".", here.string()},
      {"..", here.parent_path().string()},
  };
  for (const auto& [typed, whole] : relative) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(w.state.start_scan(typed), "");
    // The folder can be read straight after the start, without waiting for the job.
    EXPECT_EQ(w.state.scan().folder, whole);
    // Lets each job finish before the next begins. How it ended is not checked: `started` is not
    // cleared between rounds, so after the first one the factory hands out the duplicate search's
    // agent.
    w.state.wait_for_jobs();
  }
  // Skipped where HOME is not set or is no path from the root, as there "~" has no known answer to
  // compare with.
  if (home != nullptr && *home == '/') {
    EXPECT_EQ(w.state.start_scan("~"), "");
    EXPECT_EQ(w.state.scan().folder, home);
    w.state.wait_for_jobs();
  }
}

TEST(WindowRoutes, DuplicatesFollowTheScan) {
  Window w;
  w.endless = true;
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  HttpResponse early = w.call("POST", "/api/dupes/start");
  EXPECT_EQ(early.status, 400) << "no search while the scan runs";
  EXPECT_EQ(early.body, "{\"error\":\"wait for the scan to finish\"}");
  EXPECT_EQ(w.state.dupes().state, JobState::Idle);
  w.call("POST", "/api/stop");
  // Being stopped is not enough: the search needs the tree of a finished scan.
  EXPECT_EQ(w.call("POST", "/api/dupes/start").status, 400) << "a stopped scan has no tree to search";

  // A finished search goes with a new scan; a running one is told as stopped.
  w.endless = false;
  w.started.clear();
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  w.state.wait_for_jobs();
  ASSERT_EQ(w.call("POST", "/api/dupes/start").status, 200);
  w.state.wait_for_jobs();
  ASSERT_EQ(w.state.dupes().state, JobState::Done);
  // Makes the factory start over, so that the second scan gets scan output and not the duplicate
  // records.
  w.started.clear();
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  w.state.wait_for_jobs();
  EXPECT_EQ(w.state.dupes().state, JobState::Idle);
  EXPECT_EQ(w.call("GET", "/api/dupes").status, 409);
  w.endless = true;
  ASSERT_EQ(w.call("POST", "/api/dupes/start").status, 200);
  EXPECT_EQ(w.state.dupes().state, JobState::Running);
  // Has to come before `endless` is turned off. If the search had not asked for its agent yet, it
  // would get an ordinary one and could finish instead of being stopped.
  ASSERT_TRUE(w.endless_running(1));
  w.endless = false;
  w.started.clear();
  ASSERT_EQ(w.call("POST", "/api/scan?folder=/data").status, 200);
  // The new scan stops the running search before its request is answered, so no wait is needed. A
  // search that had finished is Idle instead, as checked above.
  EXPECT_EQ(w.state.dupes().state, JobState::Stopped);
  EXPECT_NE(w.call("GET", "/api/state").body.find("\"dupes\":{\"state\":\"stopped\""), std::string::npos);
  w.state.wait_for_jobs();
}

// The scan's tree on disk, in a folder of its own removed after the test,
// for the routes that reach items again: the same names as SCAN_OUTPUT's.
struct ScannedOnDisk {
  std::filesystem::path dir;
  std::string folder;
  // Windows names cannot hold a quote.
  std::string video = live_path_separator() == '\\' ? "video 1.mkv" : "video \"1\".mkv";
  ScannedOnDisk() {
    // The name gets two random numbers, so test runs side by side do not write into or remove each
    // other's folder.
    std::random_device random;
    dir = std::filesystem::temp_directory_path() / ("hsc-routes-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir / "data" / "small");
    std::filesystem::create_directories(dir / "data" / "big");
    std::filesystem::create_directories(dir / "data" / "locked");
    folder = (dir / "data").string();
    // The lengths repeat the sizes in SCAN_OUTPUT. Its entries carry no ids or times, so an item
    // whose size differed on disk would not be what the scan described.
    put("small/inner", 1000);
    put("big/" + video, 5000);
    put("notes\ttab", 1000);
  }
  // Tests declare this before their Window, so the window's jobs have ended when the files are
  // removed. The error code form keeps a failed removal from throwing out of the destructor.
  ~ScannedOnDisk() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path at(const std::string& relative) const { return std::filesystem::path(folder) / relative; }
  void put(const std::string& relative, std::size_t size, const std::string& fill = "x") const {
    // An existing file is emptied and written anew. The stream is a temporary and closes at the
    // end of the statement, so the file is complete when put returns.
    std::ofstream(at(relative), std::ios::binary) << std::string(size, fill[0]);
  }
  // The scan output with the folder's real path.
  std::string output() const {
    std::string out = SCAN_OUTPUT;
    // The 7 is the length of the text looked for: a tab, the five characters of /data and the
    // newline. The newline keeps the match to the whole name.
    out.replace(out.find("\t/data\n"), 7, "\t" + folder + "\n");
    const std::string scanned = "\tvideo \"1\".mkv\n";
    out.replace(out.find(scanned), scanned.size(), "\t" + video + "\n");
    return out;
  }
};

TEST(WindowRoutes, ShowsAnItemInTheFileManagerByIdOnly) {
  ScannedOnDisk disk;
  Window w;
  w.scan_output = disk.output();
  std::vector<std::pair<std::string, std::string>> shown;
  bool starts = true;
  // Takes the place of the real file manager and notes what it is asked to show. `starts` is
  // captured by reference, so the end of the test can make it fail.
  w.routes.set_file_manager([&](const std::string& item, const std::string& folder) {
    shown.emplace_back(item, folder);
    return starts;
  });
  EXPECT_EQ(w.call("POST", "/api/reveal?id=1&serial=1").status, 409) << "nothing scanned yet";
  ASSERT_EQ(w.call("POST", "/api/scan?folder=" + disk.folder).status, 200);
  w.state.wait_for_jobs();
  ASSERT_EQ(w.state.scan().state, JobState::Done) << w.state.scan().error;
  const std::string serial = "&serial=" + std::to_string(w.state.scan().serial);
  std::uint32_t video = 0, big = 0;
  // The ids are looked up by name, so the test does not depend on how the tree numbers its nodes.
  w.state.edit_tree([&](HeldTree& tree) {
    video = *TreeEdit::find(tree, {"big", disk.video});
    big = *TreeEdit::find(tree, {"big"});
  });
  const std::string sep(1, live_path_separator());
  struct Case {
    std::string method, route;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/api/reveal?id=" + std::to_string(video) + serial, 405, ""},
      {"POST", "/api/reveal?id=abc" + serial, 400, "{\"error\":\"id: a node id\"}"},
      {"POST", "/api/reveal?path=/etc" + serial, 400, "{\"error\":\"id: a node id\"}"},
      {"POST", "/api/reveal?id=" + std::to_string(video), 400, "{\"error\":\"serial: the scan shown\"}"},
      {"POST", "/api/reveal?id=" + std::to_string(video) + "&serial=0", 409,
       "{\"error\":\"the scan changed; look again\"}"},
      {"POST", "/api/reveal?id=99" + serial, 409, "{\"error\":\"no such item\"}"},
      {"POST", "/api/reveal?id=" + std::to_string(video) + serial, 200, ""},
      {"POST", "/api/reveal?id=0" + serial, 200, ""},
  };
  // The order of the cases shows the difference between a request that is malformed (400: no id,
  // no serial) and one that is well formed but does not fit the present scan (409: another serial,
  // no such node).
  for (const Case& c : cases) {
    HttpResponse r = w.call(c.method, c.route);
    EXPECT_EQ(r.status, c.status) << c.route << " " << r.body;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.route;
    }
  }
  ASSERT_EQ(shown.size(), 2u) << "only the items found in the tree were shown";
  // The manager gets the item and the folder it lies in. The scanned folder has none above it in
  // the tree, so it is passed as both.
  EXPECT_EQ(shown[0], std::make_pair(disk.folder + sep + "big" + sep + disk.video, disk.folder + sep + "big"));
  EXPECT_EQ(shown[1], std::make_pair(disk.folder, disk.folder));

  // Changed on disk since the scan: nothing is handed to the file manager.
  auto refused = [&](std::uint32_t id, const std::string& why) {
    HttpResponse r = w.call("POST", "/api/reveal?id=" + std::to_string(id) + serial);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, "{\"error\":\"" + why + "\"}");
  };
  const std::filesystem::path video_path = disk.at("big/" + disk.video);
  std::filesystem::remove(video_path);
  std::filesystem::create_directory(video_path);
  refused(video, "changed since the scan: it is no longer a file");
  std::filesystem::remove(video_path);
  disk.put("big/" + disk.video, 5000);
  // The new file has the same name, length and bytes as the one scanned, and is still refused
  // because it was written after the scan. Matching sizes alone do not make it the same item.
  refused(video, "changed since the scan; scan again to act on it");
  // Its folder swapped for a file, even a program: never opened.
  std::filesystem::remove_all(disk.at("big"));
  disk.put("big", 10, "#");
  std::filesystem::permissions(disk.at("big"), std::filesystem::perms::owner_all);
  // Two different answers for the same swap: for the video a folder on its path is wrong, for big
  // the item itself has changed its kind.
  refused(video, "changed since the scan: a folder on its way is not a folder");
  refused(big, "changed since the scan: it is no longer a folder");

  // A folder trashed since: neither it nor what was inside is shown.
  w.state.edit_tree([&](HeldTree& tree) { TreeEdit::take_out(tree, big); });
  // The tree is asked before the disk. A file named big is still there, yet the answer is that the
  // item is gone. What was inside keeps its id and gets the same answer, not "no such item".
  for (std::uint32_t gone : {big, video}) refused(gone, "no longer there: it was trashed or deleted");
  starts = false;
  HttpResponse failed = w.call("POST", "/api/reveal?id=0" + serial);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "{\"error\":\"no file manager could be started\"}");
  // Two shown earlier and this failed try. None of the refusals in between reached the file
  // manager.
  EXPECT_EQ(shown.size(), 3u);
}

// The scanned folder is held from before the scan starts: one swapped for
// a link to a look-alike while it is scanned gives no tree at all.
TEST(WindowRoutes, AScanOfAFolderSwappedMeanwhileFails) {
  if (live_path_separator() == '\\') GTEST_SKIP() << "folder links are made by Linux tests";
  ScannedOnDisk disk;
  // The look-alike has a folder big as well, so a check by names alone could take it for the
  // scanned one.
  std::filesystem::create_directories(disk.dir / "look-alike" / "big");
  Window w;
  w.scan_output = disk.output();
  // Runs when the job asks for its agent, which is after the folder was taken hold of and before
  // any output is read.
  w.on_start = [&] {
    std::filesystem::rename(disk.folder, disk.dir / "away");
    std::filesystem::create_directory_symlink(disk.dir / "look-alike", disk.folder);
  };
  ASSERT_EQ(w.call("POST", "/api/scan?folder=" + disk.folder).status, 200);
  w.state.wait_for_jobs();
  ScanSnapshot scan = w.state.scan();
  // The agent's output is complete and well formed, so nothing but the swap can make this scan
  // fail.
  EXPECT_EQ(scan.state, JobState::Failed);
  EXPECT_EQ(scan.error, "the scanned folder was replaced; scan again");
  EXPECT_FALSE(scan.tree);
}

TEST(WindowRoutes, QueryValues) {
  struct Case {
    std::string_view query, key, value;
  };
  const Case cases[] = {
      {"folder=%2Fhome%2Fa%20b", "folder", "/home/a b"}, {"a=1&folder=x+y", "folder", "x y"},
      {"folder=100%", "folder", "100%"},                   {"folder=%zz", "folder", "%zz"},
      {"folders=1", "folder", ""},                         {"folder", "folder", ""},
      {"folder=%E2%80%A6", "folder", "\xE2\x80\xA6"},      {"", "folder", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // A plus is a space, and a percent sign without two hex digits stays as it is. The key must
    // match whole, so "folders" does not answer for "folder". A missing key and one without a
    // value both give an empty string.
    EXPECT_EQ(query_value(c.query, c.key), c.value);
  }
}

// Where the scan knew each item's identity, an action checks that very
// object: one changed while the scan ran, before the scan read it, is what
// the scan saw; one changed after, or put in another's place, is not.
#ifndef _WIN32
TEST(WindowRoutes, ActsOnTheVeryObjectTheScanSaw) {
  ScannedOnDisk disk;
  Window w;
  // Writes an entry from what lstat says of the real file, so the scan knows its device, inode and
  // times. st_blocks counts units of 512 bytes, and the change time is put into nanoseconds. The
  // name is passed apart from the path because it must be escaped: notes has a real tab on disk
  // and a written \t in the entry.
  auto facts = [&](char kind, const std::string& relative, const std::string& name) {
    struct stat st;
    EXPECT_EQ(::lstat(disk.at(relative).c_str(), &st), 0);
    return std::string("E\t") + kind + "\t" + std::to_string(st.st_blocks * 512) + "\t" + std::to_string(st.st_size) +
           "\t" + std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" + std::to_string(st.st_nlink) +
           "\t" + std::to_string(st.st_mtim.tv_sec) + "\t" +
           std::to_string(st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec) + "\t" + name + "\n";
  };
  w.on_start = [&] {
    // Saved again after the scan started and before it was read.
    disk.put("notes\ttab", 1000, "y");
    // Put together only now, after notes was saved again, so its entry describes the new file. The
    // save falls within the scan's time but before the scan's reading, and the item must still
    // count as unchanged.
    w.scan_output = facts('d', "", disk.folder) + "L\t0\t1\n" + facts('d', "small", "small") + facts('d', "big", "big") +
                    facts('d', "locked", "locked") + facts('f', "notes\ttab", "notes\\ttab") + "L\t1\t1\n" +
                    facts('f', "small/inner", "inner") + "L\t2\t1\n" + facts('f', "big/" + disk.video, disk.video) +
                    "L\t3\t1\nP\t3\t7000\t0\nD\n";
  };
  ASSERT_EQ(w.call("POST", "/api/scan?folder=" + disk.folder).status, 200);
  w.state.wait_for_jobs();
  ASSERT_EQ(w.state.scan().state, JobState::Done) << w.state.scan().error;
  // Ids in the order laid out: 0 the folder, 1 small, 2 inner, 3 big, 4 the
  // video, 5 locked, 6 notes.
  std::filesystem::permissions(disk.at("small/inner"), std::filesystem::perms::owner_read);
  // The new file has the old one's name and length, but it was made beside it and renamed over it,
  // so it is another object with another inode. The change of permissions above leaves the content
  // of inner alone and must be noticed all the same.
  disk.put("big/.tmp", 5000, "z");
  std::filesystem::rename(disk.at("big/.tmp"), disk.at("big/" + disk.video));

  HttpResponse answer = w.call("POST", "/api/act?op=delete&ids=6,2,4&serial=1");
  // The request succeeds as a whole although two of its three items are refused; how each one
  // fared stands in its own record.
  ASSERT_EQ(answer.status, 200) << answer.body;
  const std::string changed = "\"error\":\"changed since the scan; scan again to act on it\"";
  EXPECT_NE(answer.body.find("{\"id\":6,"), std::string::npos) << answer.body;
  EXPECT_FALSE(std::filesystem::exists(disk.at("notes\ttab"))) << answer.body;
  EXPECT_TRUE(std::filesystem::exists(disk.at("small/inner")));
  EXPECT_EQ(std::filesystem::file_size(disk.at("big/" + disk.video)), 5000u);
  std::size_t inner = answer.body.find("{\"id\":2,"), video = answer.body.find("{\"id\":4,");
  ASSERT_NE(inner, std::string::npos);
  ASSERT_NE(video, std::string::npos);
  EXPECT_NE(answer.body.find(changed, inner), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find(changed, video), std::string::npos) << answer.body;
  // The totals the page shows follow what went.
  EXPECT_NE(w.call("GET", "/api/state").body.find("\"files\":2,"), std::string::npos);
}
#endif

// An item that went since the scan is said to be gone and leaves the
// picture; the others are acted on as asked.
TEST(WindowRoutes, AnItemGoneSinceTheScanLeavesThePicture) {
  ScannedOnDisk disk;
  Window w;
  w.scan_output = disk.output();
  ASSERT_EQ(w.call("POST", "/api/scan?folder=" + disk.folder).status, 200);
  w.state.wait_for_jobs();
  ASSERT_EQ(w.state.scan().state, JobState::Done) << w.state.scan().error;
  // Removed directly on disk, so the tree still holds the file when the request comes.
  std::filesystem::remove(disk.at("small/inner"));
  HttpResponse answer = w.call("POST", "/api/act?op=delete&ids=2&serial=1");
  ASSERT_EQ(answer.status, 200) << answer.body;
  // Not done, but marked as gone: this sets it apart from an item that is refused and still there,
  // which stays in the tree.
  EXPECT_NE(answer.body.find("\"done\":false,\"error\":\"no longer there: it went since the scan\",\"gone\":true"),
            std::string::npos)
      << answer.body;
  // Node 1 is small. The item has left the tree without a new scan, and the total falls from three
  // files to two.
  EXPECT_EQ(w.call("GET", "/api/node?id=1&depth=1").body.find("\"name\":\"inner\""), std::string::npos);
  EXPECT_NE(w.call("GET", "/api/state").body.find("\"files\":2,"), std::string::npos);
}

}  // namespace
}  // namespace hsc::app
