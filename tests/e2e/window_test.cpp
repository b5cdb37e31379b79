// hoardscanner-app's window from outside: the program started with
// --no-browser, spoken to over HTTP as a browser would, and as a site that
// must be refused would. Under wine the Windows program is started the same
// way and answered from Linux.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/fixture.h"
#include "support/run.h"

extern char** environ;

namespace hsc::test {
namespace {

struct Answer {
  int status = 0;
  std::string head, body;
};

Answer request(unsigned port, const std::string& method, const std::string& target, const std::string& host) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Answer answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host +
                     "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  (void)!::write(fd, text.data(), text.size());
  std::string in;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  std::size_t split = in.find("\r\n\r\n");
  if (in.size() < 12 || split == std::string::npos) return answer;
  answer.status = std::stoi(in.substr(9, 3));
  answer.head = in.substr(0, split);
  answer.body = in.substr(split + 4);
  return answer;
}

// The program running with --no-browser; its first line is the address.
class Window {
 public:
  explicit Window(const std::vector<std::string>& args, const std::string& program = app_path()) {
    std::vector<std::string> argv;
    if (windows_program()) {
      argv = {HSC_SOURCE_DIR "/cmake/wine-run", std::getenv("HSC_TEST_WINE_PREFIX"), program};
    } else {
      argv = {program};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--no-browser");
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    address_ = line;
    if (line.starts_with("http://127.0.0.1:")) {
      port_ = static_cast<unsigned>(std::stoul(line.substr(17)));
      path_ = line.substr(line.find('/', 17));
    }
  }
  ~Window() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Ctrl-C, and the exit status.
  int interrupt() {
    ::kill(pid_, SIGINT);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  Answer get(const std::string& route, const std::string& method = "GET") {
    return request(port_, method, path_ + route, host());
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  std::string address_, path_;
  unsigned port_ = 0;
  pid_t pid_ = -1;
};

// Waits until the scan is no longer running; gives the last state.
std::string settled_state(Window& w) {
  std::string body;
  for (int i = 0; i < 600; ++i) {
    body = w.get("api/state").body;
    if (body.find("\"scan\":{\"state\":\"running\"") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return body;
}

TEST(Window, ServesThePageAndTheTreeBehindItsSecret) {
  TempDir dir;
  make_dirs(dir / "big");
  make_dirs(dir / "small");
  write_file(dir / "big/video.bin", 400000);
  write_file(dir / "small/notes.txt", 50000);
  Window w({dir.path()});
  ASSERT_EQ(w.path_.size(), 50u) << "the address: " << w.address_;
  EXPECT_EQ(w.path_.find_first_not_of("/0123456789abcdef"), std::string::npos);

  Answer page = w.get("");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>hoardscanner</title>"), std::string::npos);
  EXPECT_EQ(page.head.find("Access-Control"), std::string::npos) << page.head;
  EXPECT_NE(page.head.find("Cache-Control: no-store"), std::string::npos) << page.head;
  EXPECT_EQ(w.get("d3-hierarchy.js").status, 200);

  std::string state = settled_state(w);
  EXPECT_NE(state.find("\"scan\":{\"state\":\"done\""), std::string::npos) << state;
  Answer root = w.get("api/node?id=0&depth=2");
  ASSERT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("\"name\":\"big\""), std::string::npos) << root.body;
  EXPECT_LT(root.body.find("\"name\":\"big\""), root.body.find("\"name\":\"small\"")) << "largest first";
  EXPECT_NE(root.body.find("\"name\":\"video.bin\""), std::string::npos) << root.body;

  // Refused: no secret, a wrong one, a foreign or missing Host. A 403 says
  // nothing more.
  const std::pair<std::string, std::string> refused[] = {
      {"/", w.host()},
      {"/index.html", w.host()},
      {"/api/state", w.host()},
      {"/" + std::string(48, '0') + "/api/state", w.host()},
      {w.path_ + "api/state", "attacker.example:" + std::to_string(w.port_)},
      {w.path_ + "api/state", "localhost:1"},
      {w.path_ + "api/state", ""},
  };
  for (const auto& [target, host] : refused) {
    SCOPED_TRACE(target + " Host: " + host);
    Answer answer = request(w.port_, "GET", target, host);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.head.find("Content-Type"), std::string::npos) << answer.head;
  }
  EXPECT_EQ(w.get("api/scan?folder=/", "GET").status, 405);
  if (!windows_program()) {
    EXPECT_EQ(w.interrupt(), 0);
  }
}

TEST(Window, CtrlCLeavesNoAgentBehind) {
  if (windows_program()) GTEST_SKIP() << "signals do not reach a program under wine as Ctrl-C";
  // The program beside an agent whose scan never ends, which notes its
  // process id: the scan is surely running when Ctrl-C comes.
  TempDir dir;
  std::filesystem::copy_file(app_path(), dir / "hoardscanner-app");
  write_text(dir / "hoardscanner", "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/agent.pid\"\n"
                                   "printf 'P\\t1\\t2\\t0\\n'\nexec sleep 600\n");
  std::filesystem::permissions(dir / "hoardscanner", std::filesystem::perms::owner_all);
  make_dirs(dir / "tree");
  Window w({dir / "tree"}, dir / "hoardscanner-app");
  ASSERT_NE(w.port_, 0u) << w.address_;
  std::string pid;
  for (int i = 0; i < 200 && pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::filesystem::exists(dir / "agent.pid")) pid = read_text(dir / "agent.pid");
  }
  ASSERT_FALSE(pid.empty()) << "the agent did not start";
  pid.pop_back();
  EXPECT_NE(w.get("api/state").body.find("\"scan\":{\"state\":\"running\""), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("/proc/" + pid));
  EXPECT_EQ(w.interrupt(), 0);
  // Gone, not even a zombie: the program ended it and reaped it.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "agent " << pid << " is left";
}

TEST(Window, UsageErrors) {
  RunResult r = run({"--no-browser", "--bogus"}, RunOptions{.program = app_path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("hoardscanner-app: unknown option '--bogus'\n\nusage:")) << r.err;
  TempDir dir;
  r = run({dir / "missing", "--no-browser"}, RunOptions{.program = app_path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "hoardscanner-app: " + dir / "missing" + " does not exist\n");
  write_text(dir / "plain", "x");
  r = run({dir / "plain", "--no-browser"}, RunOptions{.program = app_path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hoardscanner-app: " + dir / "plain" + " is not a folder\n");
  r = run({"relative/folder", "--no-browser"}, RunOptions{.program = app_path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("hoardscanner-app: relative/folder is not a full path")) << r.err;
}

}  // namespace
}  // namespace hsc::test
