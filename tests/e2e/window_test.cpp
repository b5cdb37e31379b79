// hoardscanner-app's window from outside: the program started with
// --no-browser, spoken to over HTTP as a browser would, and as a site that
// must be refused would. Under wine the Windows program is started the same
// way and answered from Linux.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "support/fixture.h"
#include "support/run.h"

// Starts the app as a separate process and checks it through its HTTP answers and through what it
// leaves on disk. A Window spawns the program, reads the address line it prints, and keeps the
// port and secret path that get and post build on; its destructor kills the process, so a test
// that stops early leaves no server. Answers are searched as raw text for exact JSON fragments, so
// the order of fields in them matters. A typical test builds a tree, starts a Window, waits in
// settled_state, reads ids and serials from the answers, acts, and then looks at the disk. Ids and
// serials must be read again after a rescan.
extern char** environ;

namespace hsc::test {
namespace {

// Status 0 stands for no usable answer: the connection was refused, or ended or timed out before
// the blank line that closes the head. One test relies on it to see that a port is closed.
struct Answer {
  int status = 0;
  std::string head, body;
};

// Sends `text` on a new connection and reads the answer until the server
// closes it (or 10 s pass with nothing more).
std::string send_and_read(unsigned port, const std::string& text) {
  // Close-on-exec, so that a program spawned while this connection is open does not inherit it.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The limit counts for one read, not for the whole exchange: an answer that keeps coming in
  // pieces may take longer than 10 s in all.
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  // A refused connection is no failure at this level: the empty string goes back, and parse_answer
  // turns it into status 0 for the test to judge.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!::write(fd, text.data(), text.size());
    char buffer[65536];
    // read gives 0 once the server closes and -1 on the timeout; both end the loop, and what came
    // so far is kept. A server that leaves the connection open therefore costs the test the full
    // 10 s.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return in;
}

// Cuts the text at the first blank line. The body is taken as it came, with no look at
// Content-Length, so a test sees surplus or missing bytes.
Answer parse_answer(const std::string& in) {
  Answer answer;
  std::size_t split = in.find("\r\n\r\n");
  // Twelve characters are the least that can hold a status: "HTTP/1.1 " takes 9 and three digits
  // follow, so "HTTP/1.1 200 OK" gives "200" below. Anything shorter, or without a blank line,
  // stays at status 0.
  if (in.size() < 12 || split == std::string::npos) return answer;
  answer.status = std::stoi(in.substr(9, 3));
  answer.head = in.substr(0, split);
  answer.body = in.substr(split + 4);
  return answer;
}

// `host` is only what the Host header claims; the connection goes to the loopback address either
// way, which lets a test pose as another site.
Answer request(unsigned port, const std::string& method, const std::string& target, const std::string& host,
               const std::string& extra_headers = "") {
  // Every header in `extra_headers` must bring its own CR LF, because the blank line that ends the
  // head is added straight after it. With an empty string that blank line follows Content-Length:
  // 0 directly.
  return parse_answer(send_and_read(port, method + " " + target + " HTTP/1.1\r\nHost: " + host +
                                         "\r\nConnection: close\r\nContent-Length: 0\r\n" + extra_headers + "\r\n"));
}

// The program running with --no-browser; its first line is the address.
class Window {
 public:
  // `env` holds "NAME=value" entries set for the program; with `browser`
  // it opens the browser instead of printing the address; `cwd`, when
  // given, is the program's current folder.
  explicit Window(const std::vector<std::string>& args, const std::string& program = app_path(),
                  const std::vector<std::string>& env = {}, bool browser = false, const std::string& cwd = "") {
    std::vector<std::string> argv;
    if (windows_program()) {
      // Here the script is what gets spawned, with the prefix and the program as its arguments, so
      // pid_ is the script's process. The prefix variable must be set, since a std::string cannot
      // be made from a null pointer.
      argv = {HSC_SOURCE_DIR "/cmake/wine-run", std::getenv("HSC_TEST_WINE_PREFIX"), program};
    } else {
      argv = {program};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    if (!browser) argv.push_back("--no-browser");
    // The test's own entries go in first, so that the loop over the inherited environment can see
    // which names are already taken.
    std::vector<std::string> environment = env;
    // Every finished scan is saved in the user's data folder: the test's
    // own, unless the test gives one.
    auto given = [&](const std::string& name) {
      // The "=" is part of the match, so that an entry such as HOMEPAGE=x does not count as HOME
      // being given.
      return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name + "="); });
    };
    // / binds tighter than +, so data_ / "data" is joined to a path first and then put behind the
    // name. The same form recurs in all the tests below.
    if (!given("XDG_DATA_HOME")) environment.push_back("XDG_DATA_HOME=" + data_ / "data");
    if (!given("HOME")) environment.push_back("HOME=" + data_ / "home");
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool replaced = false;
      // Names are compared together with their "=": "PATH=/usr/bin" is cut to "PATH=" and held
      // against the entries taken so far. An inherited value whose name is there already is
      // dropped, so the program sees the test's value and not two of them.
      for (const std::string& mine : environment) replaced = replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
      if (!replaced) environment.push_back(entry);
    }
    // These pointers lead into the strings of `environment`, so that vector must not grow or
    // change between here and the spawn.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    // posix_spawn is told no lengths: a null pointer marks the end of the environment, and of the
    // arguments below.
    envp.push_back(nullptr);
    // The write end becomes the program's standard output. The test closes its own copy of that
    // end after the spawn, because while it held one the read below could never see the end of the
    // output.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    // Moves only the child; the test process stays in its folder. The change comes before the
    // program is started, so a relative path in raw[0] would be looked up from `cwd`.
    if (!cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn wants writable char pointers. They lead into argv, which has to stay untouched
    // until the call is done.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // posix_spawn returns the error number itself, with 0 for success. EXPECT stands here because
    // an ASSERT returns from the function and cannot be used in a constructor; the tests check
    // port_ or path_ afterwards instead.
    EXPECT_EQ(::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), envp.data()), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (browser) {
      ::close(out[0]);
      // With a browser there is no address line to wait for: port_ stays 0 and path_ empty until
      // the test sets them from what the opener was given.
      return;
    }
    // Read byte by byte up to the newline, so the constructor blocks until the program has told
    // its address. If the output ends first, the text that came is kept in address_ for the
    // failure message.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    address_ = line;
    // The fixed beginning is 17 characters long, so the port starts at index 17. If the line goes
    // on with 8080/ab12/, stoul stops at the slash and gives 8080, and the path becomes "/ab12/".
    // Any other line leaves port_ at 0.
    if (line.starts_with("http://127.0.0.1:")) {
      port_ = static_cast<unsigned>(std::stoul(line.substr(17)));
      path_ = line.substr(line.find('/', 17));
    }
  }
  ~Window() {
    // After interrupt pid_ is -1, and kill with -1 would signal every process the user may signal;
    // this check keeps that from happening. waitpid then reaps the killed child, so that no zombie
    // is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Ctrl-C, and the exit status.
  int interrupt() {
    ::kill(pid_, SIGINT);
    // Blocks until the program has ended, so what a test checks right after this call needs no
    // waiting of its own.
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    // The process is reaped and its number may be given to another one; the destructor must not
    // signal it again.
    pid_ = -1;
    // Counted as a shell does: a program that SIGINT (2) itself ended gives 130. A result of 0
    // therefore means that it handled the signal and left in good order.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  // `route` has no leading slash, because path_ ends in one; an empty route asks for the page. No
  // token is sent, whatever the method, so a change asked for this way must be refused.
  Answer get(const std::string& route, const std::string& method = "GET") {
    return request(port_, method, path_ + route, host());
  }
  // As the page changes things: a POST with the token its page carries.
  Answer post(const std::string& route) {
    // The token is fetched once, on the first post, and kept for the later ones. If the page has
    // no such element, token_ stays empty, the request goes out without a token value, and the
    // next post looks again.
    if (token_.empty()) {
      std::string page = get("").body;
      const std::string slot = "<meta name=\"hsc-token\" content=\"";
      std::size_t at = page.find(slot);
      if (at != std::string::npos) {
        // Moves from the start of the element to just behind the opening quote, so the text up to
        // the next quote is the token alone.
        at += slot.size();
        token_ = page.substr(at, page.find('"', at) - at);
      }
    }
    return request(port_, "POST", path_ + route, host(), "X-Hsc-Token: " + token_ + "\r\n");
  }
  // Address and port as the server expects them in the Host header; the first test shows that
  // other values get a 403.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The body of the destructor runs before members are destroyed, so the program is killed and
  // reaped before this folder's object ends.
  TempDir data_;
  std::string address_, path_, token_;
  // 0 until an address has been read. Tests assert on it early, so that a program that did not
  // start is reported as such and not as a row of failed requests.
  unsigned port_ = 0;
  pid_t pid_ = -1;
};

// Waits until the scan is no longer running; gives the last state.
std::string settled_state(Window& w, int seconds = 30) {
  std::string body;
  // Twenty rounds of 50 ms make a second, so the default is 600 rounds. Running out is not
  // reported here: the last body goes back, and the caller's check for "done" fails with that text
  // in its message.
  for (int i = 0; i < seconds * 20; ++i) {
    // An empty body holds neither of the texts looked for, so a program that has gone ends the
    // wait at once.
    body = w.get("api/state").body;
    // Done once shown and saved.
    if (body.find("\"scan\":{\"state\":\"running\"") == std::string::npos &&
        body.find("\"saving\":true") == std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return body;
}

// The page, its script and its tree are there for whoever knows the path and sends the right Host;
// for the others there is a bare 403.
TEST(Window, ServesThePageAndTheTreeBehindItsSecret) {
  TempDir dir;
  make_dirs(dir / "big");
  make_dirs(dir / "small");
  write_file(dir / "big/video.bin", 400000);
  write_file(dir / "small/notes.txt", 50000);
  Window w({dir.path()});
  // A slash, 48 hex digits and a slash make 50. ASSERT, because every later request is built on
  // this path.
  ASSERT_EQ(w.path_.size(), 50u) << "the address: " << w.address_;
  EXPECT_EQ(w.path_.find_first_not_of("/0123456789abcdef"), std::string::npos);

  Answer page = w.get("");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>hoardscanner</title>"), std::string::npos);
  // Without such a header a browser does not let another site's script read the answer, and the
  // page holds the token that allows changes.
  EXPECT_EQ(page.head.find("Access-Control"), std::string::npos) << page.head;
  // Keeps the page, and the token in it, out of the browser's cache.
  EXPECT_NE(page.head.find("Cache-Control: no-store"), std::string::npos) << page.head;
  EXPECT_EQ(w.get("d3-hierarchy.js").status, 200);

  std::string state = settled_state(w);
  EXPECT_NE(state.find("\"scan\":{\"state\":\"done\""), std::string::npos) << state;
  // Id 0 is the scanned folder. Depth 1 gives big and small, depth 2 the files in them, which
  // video.bin below needs.
  Answer root = w.get("api/node?id=0&depth=2");
  ASSERT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("\"name\":\"big\""), std::string::npos) << root.body;
  // Compares positions in the text: the order of the children in the answer is what is tested.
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
  // All cases must look alike from outside, with the same status, no body and no Content-Type, so
  // that a refusal does not tell whether the path or the Host was wrong.
  for (const auto& [target, host] : refused) {
    SCOPED_TRACE(target + " Host: " + host);
    Answer answer = request(w.port_, "GET", target, host);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.head.find("Content-Type"), std::string::npos) << answer.head;
  }
  // Path and Host are right here and only the method is wrong, so the answer is 405 and not 403: a
  // plain link must not be able to start a scan.
  EXPECT_EQ(w.get("api/scan?folder=/", "GET").status, 405);
  if (!windows_program()) {
    EXPECT_EQ(w.interrupt(), 0);
  }
}

// The agent is a child of the program, not of the test, so the test can follow it only by the
// process id it writes down and by /proc.
TEST(Window, CtrlCLeavesNoAgentBehind) {
  if (windows_program()) GTEST_SKIP() << "signals do not reach a program under wine as Ctrl-C";
  // The program beside an agent whose scan never ends, which notes its
  // process id: the scan is surely running when Ctrl-C comes.
  TempDir dir;
  // A copy, so that the agent beside it is the script written below and not the one that lies
  // beside the built program.
  std::filesystem::copy_file(app_path(), dir / "hoardscanner-app");
  // $$ is the shell's process id, and exec lets sleep take over that same process, so the noted id
  // stays right for as long as the agent lives.
  write_text(dir / "hoardscanner", "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/agent.pid\"\n"
                                   "printf 'P\\t1\\t2\\t0\\n'\nexec sleep 600\n");
  std::filesystem::permissions(dir / "hoardscanner", std::filesystem::perms::owner_all);
  make_dirs(dir / "tree");
  Window w({dir / "tree"}, dir / "hoardscanner-app");
  ASSERT_NE(w.port_, 0u) << w.address_;
  std::string pid;
  // Up to 200 rounds of 20 ms, about 4 s. The shell creates the file before echo fills it, so the
  // loop goes on while the text is empty and not just until the file exists.
  for (int i = 0; i < 200 && pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::filesystem::exists(dir / "agent.pid")) pid = read_text(dir / "agent.pid");
  }
  ASSERT_FALSE(pid.empty()) << "the agent did not start";
  // Takes off the newline echo wrote; with it, the /proc path would name nothing and the last
  // check would pass whatever happened.
  pid.pop_back();
  EXPECT_NE(w.get("api/state").body.find("\"scan\":{\"state\":\"running\""), std::string::npos);
  // The counterpart of the check after Ctrl-C: the id must name a living process now for its
  // absence later to mean anything.
  EXPECT_TRUE(std::filesystem::exists("/proc/" + pid));
  EXPECT_EQ(w.interrupt(), 0);
  // Gone, not even a zombie: the program ended it and reaped it.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "agent " << pid << " is left";
}

// A wrong command line ends with 2, a folder that cannot be scanned with 1. In each case the
// program must end by itself, since run returns its exit status.
TEST(Window, UsageErrors) {
  RunResult r = run({"--no-browser", "--bogus"}, RunOptions{.program = app_path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hoardscanner-app: unknown option '--bogus'\n"
                   "hoardscanner-app: see 'hoardscanner-app --help' for the usage\n");
  TempDir dir;
  r = run({dir / "missing", "--no-browser"}, RunOptions{.program = app_path()});
  EXPECT_EQ(r.status, 1);
  // Nothing on standard output: whoever reads the first line as an address must not get an error
  // text in its place.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "hoardscanner-app: " + dir / "missing" + " does not exist\n");
  write_text(dir / "plain", "x");
  r = run({dir / "plain", "--no-browser"}, RunOptions{.program = app_path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hoardscanner-app: " + dir / "plain" + " is not a folder\n");
  // A relative folder starts at the current folder, and is told whole.
  r = run({"relative/folder", "--no-browser"}, RunOptions{.program = app_path(), .cwd = dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hoardscanner-app: " + shown(dir / "relative/folder") + " does not exist\n");
}

TEST(Window, ScansARelativeFolderByItsWholePath) {
  TempDir dir;
  make_dirs(dir / "tree/sub");
  write_file(dir / "tree/sub/file.bin", 50000);
  // Three spellings of the same folder, all of which must come out as one whole path. The last
  // needs tree/sub to exist, since the way leads through it.
  for (const char* typed : {"tree", "./tree/", "tree/sub/.."}) {
    SCOPED_TRACE(typed);
    // The last argument makes `dir` the program's current folder, from which the typed names are
    // resolved.
    Window w({typed}, app_path(), {}, false, dir.path());
    ASSERT_NE(w.port_, 0u) << w.address_;
    std::string state = settled_state(w);
    std::string whole;
    // JSON writes a backslash as two, so C:\tree has to be looked for as C:\\tree. Other
    // characters pass unchanged.
    for (char c : shown(dir / "tree")) whole += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(state.find("\"scan\":{\"state\":\"done\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"folder\":\"" + whole + "\""), std::string::npos) << state;
  }
}


// Waits up to 20 s for a file to appear.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 400; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Every process's command line, as any local user may read it.
std::vector<std::string> command_lines() {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // In /proc the folders named by digits alone are the processes; the rest describe the system.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments in cmdline are separated by NUL bytes, so the file is read whole, as binary. A
    // process that ended since the listing gives an empty string, which matches nothing.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    lines.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return lines;
}

TEST(Window, TheSecretIsOnNoCommandLineAndNoChildHoldsASocket) {
  // The program beside a stand-in agent and with a stand-in opener, each of
  // which notes the descriptors it was given and then stays alive, as a
  // browser and a long scan do. Under wine the shell opens the file through
  // winebrowser, which hands the Linux opener a file address; the agent is
  // the real one there.
  TempDir dir;
  make_dirs(dir / "app");
  make_dirs(dir / "bin");
  make_dirs(dir / "tree");
  make_dirs(dir / "log");
  const std::string log = dir / "log";
  std::string program = app_path();
  if (windows_program()) {
    // The shell of a bare wine prefix knows no browser for .html files.
    for (std::vector<std::string> command : {
             std::vector<std::string>{"reg", "add", "HKCR\\.html", "/ve", "/d", "htmlfile", "/f"},
             std::vector<std::string>{"reg", "add", "HKCR\\htmlfile\\shell\\open\\command", "/ve", "/d",
                                      "winebrowser \"%1\"", "/f"}}) {
      // Puts the script and the prefix in front, so that reg changes the registry of the same
      // prefix the program will run in.
      command.insert(command.begin(), {HSC_SOURCE_DIR "/cmake/wine-run", std::getenv("HSC_TEST_WINE_PREFIX")});
      std::string line;
      // std::system hands the line to a shell. Single quotes keep the backslashes and double
      // quotes in the registry values as they are; no part may hold a single quote itself.
      for (const std::string& part : command) line += "'" + part + "' ";
      ASSERT_EQ(std::system((line + ">/dev/null 2>&1").c_str()), 0) << line;
    }
  } else {
    program = dir / "app/hoardscanner-app";
    std::filesystem::copy_file(app_path(), program);
    // ls is a process of its own, but $$ still names the shell, so the list shows what the program
    // handed to its agent.
    write_text(dir / "app/hoardscanner", "#!/bin/sh\nls -l /proc/$$/fd > " + log + "/agent.fds" +
                                             "\nprintf 'P\\t1\\t2\\t0\\n'\nexec sleep 600\n");
    std::filesystem::permissions(dir / "app/hoardscanner", std::filesystem::perms::owner_all);
  }
  write_text(dir / "bin/xdg-open", "#!/bin/sh\n"
                                   "printf '%s' \"$1\" > " + log + "/opened\n"
                                   "file=${1#file://}\n"
                                   "cp \"$file\" " + log + "/page.html\n"
                                   "stat -c %a \"$file\" > " + log + "/mode\n"
                                   "stat -c %a \"$(dirname \"$file\")\" > " + log + "/folder-mode\n"
                                   "ls -l /proc/$$/fd > " + log + "/opener.fds\n"
                                   "echo $$ > " + log + "/pid.new && mv " + log + "/pid.new " + log + "/opener.pid\n"
                                   "exec sleep 600\n");
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  Window w({windows_program() ? shown(dir / "tree") : dir / "tree"}, program,
           {"PATH=" + dir / "bin" + ":/usr/bin:/bin", "XDG_DATA_HOME=" + dir / "data", "HOME=" + dir / "home"},
           true);
  ASSERT_TRUE(wait_for_file(log + "/opener.pid")) << "the opener was not started";
  std::string opener_pid = read_text(log + "/opener.pid");
  opener_pid.pop_back();
  // The opener was started by the program, so ending the Window does not end it. A destructor
  // kills it on every way out from here on, a failed ASSERT included; otherwise it would sleep on
  // for 10 minutes.
  struct KillOpener {
    std::string pid;
    ~KillOpener() { ::kill(std::stoi(pid), SIGKILL); }
  } kill_opener{opener_pid};

  // The opener got a file of the user's own, which sends the browser on.
  std::string opened = read_text(log + "/opened");
  if (windows_program()) {
    EXPECT_TRUE(opened.starts_with("file://")) << opened;
    EXPECT_NE(opened.find("/Temp/open-window-"), std::string::npos) << opened;
  } else {
    EXPECT_TRUE(opened.starts_with(dir / "data/hoardscanner/open-window-")) << opened;
    // The file holds the secret address, so other users may neither read it (600) nor enter its
    // folder (700).
    EXPECT_EQ(read_text(log + "/mode"), "600\n");
    EXPECT_EQ(read_text(log + "/folder-mode"), "700\n");
  }
  EXPECT_TRUE(opened.ends_with(".html")) << opened;
  std::string page = read_text(log + "/page.html");
  std::size_t at = page.find("url=http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << page;
  // The 4 is the length of "url=": it moves the start behind it and is taken off the length again,
  // which leaves the address up to the closing quote.
  std::string address = page.substr(at + 4, page.find('"', at) - at - 4);
  // The first slash from index 17 on ends the port; the 48 characters behind it are the secret.
  // substr gives fewer if the address is short, which the size check below catches.
  std::string secret = address.substr(address.find('/', 17) + 1, 48);
  ASSERT_EQ(secret.size(), 48u) << address;
  ASSERT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << address;
  // No address was read when this Window started, so port and path are filled in here; get works
  // only from this point on.
  w.port_ = static_cast<unsigned>(std::stoul(address.substr(17)));
  w.path_ = "/" + secret + "/";
  EXPECT_EQ(w.get("api/state").status, 200) << "the address in the file is the window's";

  // While the program, its agent and the opener all run.
  for (const std::string& line : command_lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  // The links in /proc/<pid>/fd read "socket:[number]" for a socket. A child that held the
  // listening one would keep the port open after the program's end.
  EXPECT_EQ(read_text(log + "/opener.fds").find("socket:"), std::string::npos) << read_text(log + "/opener.fds");
  if (windows_program()) return;
  // The opener and the agent start independently, so the opener's notes being there says nothing
  // about the agent's.
  ASSERT_TRUE(wait_for_file(log + "/agent.fds")) << "the agent was not started";
  EXPECT_EQ(read_text(log + "/agent.fds").find("socket:"), std::string::npos) << read_text(log + "/agent.fds");
  // The program has to be gone before the next two checks, and interrupt returns only then.
  EXPECT_EQ(w.interrupt(), 0);
  EXPECT_FALSE(std::filesystem::exists(opened)) << "the file goes when the window ends";
  // The port is closed with the program: no child kept it.
  EXPECT_EQ(request(w.port_, "GET", w.path_ + "api/state", w.host()).status, 0);
}

TEST(Window, AFloodOfIdleConnectionsLocksNothingOut) {
  if (windows_program()) GTEST_SKIP() << "descriptor limits are the Linux side's";
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Without extra rights a process can raise its soft limit only up to the hard one, so with less
  // than 1,400 the test cannot open its connections.
  if (limit.rlim_max < 1400) GTEST_SKIP() << "the test needs 1,400 descriptors; the hard limit is " << limit.rlim_max;
  TempDir dir;
  write_file(dir / "file", 5000);
  // The program gets 1,024 descriptors; the test keeps more for itself.
  rlimit small{1024, limit.rlim_max}, large{1400, limit.rlim_max};
  ::setrlimit(RLIMIT_NOFILE, &small);
  // A child inherits the limits in force when it is spawned, so the low limit is set just around
  // this line. The raise afterwards touches only the test.
  Window w({dir.path()});
  ::setrlimit(RLIMIT_NOFILE, &large);
  ASSERT_NE(w.port_, 0u) << w.address_;
  settled_state(w);

  std::vector<int> idle;
  // Holds a reference to the vector, so it also closes the sockets added after this point, and
  // does so when an ASSERT leaves the loop halfway.
  struct CloseAll {
    std::vector<int>& fds;
    ~CloseAll() {
      for (int fd : fds) ::close(fd);
    }
  } close_all{idle};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(w.port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Breaks off inside the Host header: the request is not complete, so the server has nothing to
  // answer yet.
  const std::string half = "GET " + w.path_ + "api/state HTTP/1.1\r\nHost: 127.";
  // 1,100 connections are more than the 1,024 descriptors the program has, so it cannot keep all
  // of them open and still take a new one.
  for (int i = 0; i < 1100; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Stored before connect is checked, so that the socket is closed even if connecting fails.
    idle.push_back(fd);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    (void)!::write(fd, half.data(), half.size());
  }
  // Gives the server time to meet the flood before the page's request comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The page still gets its answer, and the server waits without spinning.
  Answer state = w.get("api/state");
  EXPECT_EQ(state.status, 200) << "the page was locked out";
  // Sums the CPU time the program has used so far. The program's name in /proc/<pid>/stat stands
  // in parentheses and may hold spaces or parentheses of its own, so counting starts behind the
  // last ")".
  auto cpu_ticks = [&] {
    std::string stat = read_text("/proc/" + std::to_string(w.pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // The first field behind the name is the third of the line, hence k = 3. Fields 14 and 15 are
    // the user and the kernel time, both in clock ticks.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
      if (k == 14 || k == 15) ticks += std::stol(field);
    }
    return ticks;
  };
  long before = cpu_ticks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long used = cpu_ticks() - before;
  // A quarter of a second's worth: with 100 ticks a second that is 25, while a loop that spins on
  // one core would use nearly 100.
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 4) << "the server used " << used << " ticks in a second while idle";
  EXPECT_EQ(w.get("api/state").status, 200);
}

TEST(Window, AnswersEveryRequestWithAStatus) {
  TempDir dir;
  write_file(dir / "file", 5000);
  Window w({dir.path()});
  ASSERT_NE(w.port_, 0u) << w.address_;
  // Under wine an agent whose window is killed mid-scan may linger, holding
  // the test's output: let the scan end first.
  settled_state(w);
  // Fetched for its length: a HEAD answer must name the same Content-Length though it sends no
  // body.
  Answer page = w.get("");
  Answer head = w.get("", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: " + std::to_string(page.body.size())), std::string::npos) << head.head;
  EXPECT_EQ(head.body, "") << "a HEAD answer has no body";
  struct Case {
    std::string what, request;
    int status;
  };
  // Left open after the Host line, so that the case can add its length, blank line and body. It
  // carries no token, yet 413 is expected: the size is judged before the token.
  const std::string start = "POST " + w.path_ + "api/stop HTTP/1.1\r\nHost: " + w.host() + "\r\n";
  const Case cases[] = {
      {"no request line", "BLAH\r\n\r\n", 400},
      {"a bad header", "GET " + w.path_ + " HTTP/1.1\r\nHost " + w.host() + "\r\n\r\n", 400},
      {"a bad version", "GET " + w.path_ + " HTTP/7\r\nHost: " + w.host() + "\r\n\r\n", 400},
      {"a head of 20 KB", "GET " + w.path_ + " HTTP/1.1\r\nHost: " + w.host() + "\r\nX-Big: " +
                              std::string(20000, 'x') + "\r\n\r\n", 431},
      {"a body of 100 KB", start + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'x'), 413},
  };
  // Sent raw, because request() would put a proper head around everything. None of these texts
  // asks for the connection to be closed, so the server must do so by itself, or send_and_read
  // sits out its timeout.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = parse_answer(send_and_read(w.port_, c.request));
    EXPECT_EQ(answer.status, c.status) << answer.head;
    EXPECT_NE(answer.head.find("Connection: close"), std::string::npos) << answer.head;
  }
  EXPECT_EQ(w.get("api/state").status, 200) << "the server goes on";
}

TEST(Window, ChangesNeedAPostWithThePagesToken) {
  TempDir dir;
  write_file(dir / "file", 5000);
  Window w({dir.path()});
  ASSERT_NE(w.port_, 0u) << w.address_;
  settled_state(w);
  struct Case {
    std::string method, route, headers;
    int status;
  };
  const std::string origin = "Origin: http://" + w.host() + "\r\n";
  // A POST with no token or a wrong one gets 403, and so does the OPTIONS a browser sends ahead to
  // ask whether a foreign page may post with such a header. A GET on a changing route gets 405
  // before any token matters.
  const Case cases[] = {
      {"POST", "api/scan?folder=/", "", 403},
      {"POST", "api/scan?folder=/", "X-Hsc-Token: 00\r\n", 403},
      {"OPTIONS", "api/scan?folder=/", origin + "Access-Control-Request-Method: POST\r\n", 403},
      {"GET", "api/scan?folder=/", "", 405},
      {"GET", "api/stop", "", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.route + " " + c.headers);
    Answer answer = request(w.port_, c.method, w.path_ + c.route, w.host(), c.headers);
    EXPECT_EQ(answer.status, c.status) << answer.head;
    EXPECT_EQ(answer.head.find("Access-Control"), std::string::npos) << answer.head;
  }
  EXPECT_NE(settled_state(w).find("\"state\":\"done\""), std::string::npos) << "nothing was started";
  // The counterpart to the refusals: the same kind of request passes with the page's token, and
  // stopping when nothing runs is no error.
  EXPECT_EQ(w.post("api/stop").status, 200);
  // %00 decodes to a NUL, where a C string ends. A path cut there would name the test's folder, a
  // real one, so the request has to be refused and not shortened.
  Answer nul = w.post("api/scan?folder=" + dir.path() + "%00x");
  EXPECT_EQ(nul.status, 400);
  EXPECT_EQ(nul.body, "{\"error\":\"a folder's name cannot hold a NUL character\"}");
}

TEST(Window, DuplicatesAtTheBottomOfAVeryDeepChain) {
  if (windows_program()) GTEST_SKIP() << "a chain this deep is made on the Linux side";
  // With a stack of 1 MiB instead of the usual 8, 20,000 levels are as deep
  // for the program as 100,000 are on a usual stack; the scan of the chain
  // is quicker.
  constexpr int LEVELS = 20000;
  TempDir dir;
  make_dirs(dir / "tree");
  make_deep_file(dir / "tree", LEVELS, "d", "the same content\n");
  // The only other file with this content, so the search must find one group, and must reach the
  // bottom of the chain to do so.
  write_text(dir / "tree/copy", "the same content\n");
  rlimit usual{};
  ::getrlimit(RLIMIT_STACK, &usual);
  // 1 << 20 bytes is 1 MiB. The child inherits the limit at the spawn, and the usual one is set
  // back right after it.
  rlimit small{1 << 20, usual.rlim_max};
  ::setrlimit(RLIMIT_STACK, &small);
  Window w({dir / "tree"});
  ::setrlimit(RLIMIT_STACK, &usual);
  ASSERT_NE(w.port_, 0u) << w.address_;
  // Slow builds (sanitizers) on a busy machine take their time over a chain this deep.
  ASSERT_NE(settled_state(w, 300).find("\"scan\":{\"state\":\"done\""), std::string::npos);
  ASSERT_EQ(w.post("api/dupes/start").status, 200);
  std::string state;
  // 6,000 rounds of 50 ms, about 5 minutes. The loop ends as soon as the search is no longer
  // running, for whatever reason; the ASSERT after it tells success from failure.
  for (int i = 0; i < 6000; ++i) {
    state = w.get("api/state").body;
    if (state.find("\"dupes\":{\"state\":\"running\"") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(state.find("\"dupes\":{\"state\":\"done\""), std::string::npos) << state;
  Answer report = w.get("api/dupes");
  ASSERT_EQ(report.status, 200);
  // Only the first 300 characters go into the message, because the report holds the chain's path,
  // which is tens of thousands of characters long.
  EXPECT_NE(report.body.find("\"group_count\":1,"), std::string::npos) << report.body.substr(0, 300);
  // The chain is one folder of the reclaim tree, named by its whole path.
  std::string chain = "d";
  // One "d" and 19,999 times "/d" give 20,000 levels in a name of 39,999 characters.
  for (int i = 1; i < LEVELS; ++i) chain += "/d";
  EXPECT_NE(report.body.find("{\"name\":\"" + chain + "\",\"reclaim\":"), std::string::npos);
  // Also covers the program's way out after it held so deep a tree: a crash would show as 128 plus
  // the signal, 139 for a segmentation fault.
  EXPECT_EQ(w.interrupt(), 0);
}


// The id of the node named `name` in an answer of api/node.
std::uint64_t id_of(const std::string& body, const std::string& name) {
  // The first place of the name in the text counts, so the names in a test's tree have to differ
  // where ids are looked up, and the name must be in the body.
  std::size_t at = body.find("\"name\":\"" + name + "\"");
  // A node's id stands before its name, so the nearest {"id": going back from the name is its own.
  // In {"id":7,"name":"big" the 6 skips {"id": and stoull stops at the comma, giving 7.
  std::size_t id = body.rfind("{\"id\":", at);
  return std::stoull(body.substr(id + 6));
}

// The serial of the scan a state answer tells of, as the page sends it back.
std::string serial_of(const std::string& state) {
  // Takes the first serial in the text: "serial":12, gives "12", the 9 being the length of the key
  // with its quotes and colon. Without one the result is empty.
  std::size_t at = state.find("\"serial\":");
  return at == std::string::npos ? "" : state.substr(at + 9, state.find(',', at) - at - 9);
}

// Starts the duplicate search and waits for it to finish; gives its serial.
std::string finished_search(Window& w) {
  EXPECT_EQ(w.post("api/dupes/start").status, 200);
  std::string state;
  for (int i = 0; i < 600; ++i) {
    state = w.get("api/state").body;
    if (state.find("\"dupes\":{\"state\":\"done\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Cut at "dupes" first, because serial_of takes the first serial it meets, and in the whole
  // state that is the scan's.
  return serial_of(state.substr(state.find("\"dupes\":")));
}

// Select, trash, undo through the routes the page calls: the tree follows,
// the trash holds what went, and undo puts it back.
TEST(Window, TrashesByNodeIdAndPutsBack) {
  if (windows_program()) GTEST_SKIP() << "the Recycle Bin cannot be read back from Linux";
  TempDir dir;
  make_dirs(dir / "xdg");
  make_dirs(dir / "tree/big");
  write_file(dir / "tree/big/video.bin", 400000);
  write_file(dir / "tree/notes.txt", 50000);
  // The data folder is set to one the test knows, because the trash is expected at xdg/Trash and
  // is looked into below.
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
  const std::string serial = "&serial=" + serial_of(settled_state(w));
  std::string root = w.get("api/node?id=0&depth=2").body;
  std::uint64_t video = id_of(root, "video.bin"), big = id_of(root, "big"), notes = id_of(root, "notes.txt");

  EXPECT_EQ(w.get("api/act?op=trash&ids=" + std::to_string(video) + serial, "GET").status, 405);
  // Id 0 is the root of the scan: trashing it would take away the folder everything else is
  // checked against.
  EXPECT_NE(w.post("api/act?op=trash&ids=0" + serial).body.find("\"error\":\"the scanned folder itself is never acted on\""),
            std::string::npos);
  // The notes changed since the scan: refused; the video goes.
  write_file(dir / "tree/notes.txt", 200000);
  Answer trashed = w.post("api/act?op=trash&ids=" + std::to_string(video) + "," + std::to_string(notes) + serial);
  // One item done and one refused is still a 200: the outcome for each item is in the body, so the
  // page has to read it there.
  ASSERT_EQ(trashed.status, 200) << trashed.body;
  EXPECT_NE(trashed.body.find("{\"done\":1,\"refused\":1,"), std::string::npos) << trashed.body;
  EXPECT_NE(trashed.body.find("\"action\":\"trashed\",\"location\":\"" + (dir / "xdg/Trash") + "\""), std::string::npos);
  EXPECT_NE(trashed.body.find("\"error\":\"changed since the scan; scan again to act on it\""), std::string::npos)
      << trashed.body;
  EXPECT_FALSE(std::filesystem::exists(dir / "tree/big/video.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir / "xdg/Trash/files/video.bin"));
  std::string after = w.get("api/node?id=0&depth=2").body;
  EXPECT_EQ(after.find("video.bin"), std::string::npos) << after;
  // big keeps its id after the action, and with its only file gone its size is that of the
  // folder's own entry.
  EXPECT_NE(after.find("\"id\":" + std::to_string(big) + ",\"name\":\"big\",\"kind\":\"dir\",\"size\":" +
                       std::to_string(entry_size(dir / "tree/big"))),
            std::string::npos)
      << "the folder's size comes down: " << after;
  EXPECT_NE(w.get("api/actions").body.find("\"undo\":1,\"undo_from\":\"space\",\"batches\":1,\"actions\":[{\"path\":\"" + (dir / "tree/big/video.bin")),
            std::string::npos);

  Answer undone = w.post("api/undo");
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_NE(undone.body.find("\"done\":1,\"refused\":0,"), std::string::npos) << undone.body;
  EXPECT_EQ(read_text(dir / "tree/big/video.bin"), std::string(400000, 'x'));
  EXPECT_NE(w.get("api/node?id=0&depth=2").body.find("video.bin"), std::string::npos);
  // The one batch has been put back, so a second undo is refused and not answered as a success
  // with nothing done.
  EXPECT_EQ(w.post("api/undo").status, 409) << "nothing left to put back";
}

// Between the scan and the action, something changes on disk; the action
// must touch nothing the scan did not see. Each case is checked on disk
// afterwards: the look-alike untouched, the refusal said.
TEST(Window, ActsOnlyOnWhatTheScanSaw) {
  if (windows_program()) GTEST_SKIP() << "links, renames and the trash are staged from Linux";
  namespace fs = std::filesystem;
  // `make` builds the tree before the scan, `change` alters it between scan and action, and
  // `check` looks at the disk afterwards. The route is a function because ids and serial are known
  // only once the scan is done.
  struct Case {
    const char* what;
    const char* scanned;  // below the test's folder
    std::function<void(const TempDir&)> make, change;
    // The route, given the ids of the names in the scan and its serial.
    std::function<std::string(const std::function<std::string(const char*)>&, const std::string&)> route;
    int status;
    std::string answer;  // found in the body
    std::function<void(const TempDir&)> check;
  };
  // The same names with the same content in both places: code that went by path alone would find a
  // fitting sub/keep.txt in the wrong folder and act on it.
  auto look_alike = [](const TempDir& dir, const std::string& at) {
    make_dirs(dir / (at + "/sub"));
    write_file(dir / (at + "/sub/keep.txt"), 50000, 'v');
  };
  auto victim_intact = [](const TempDir& dir) {
    EXPECT_EQ(read_text(dir / "victim/sub/keep.txt"), std::string(50000, 'v'));
  };
  // Gives back a function that builds the route later, when the ids are known. It keeps copies of
  // the two pointers, which is enough because string literals last as long as the program.
  auto act = [](const char* op, const char* name) {
    return [op, name](const std::function<std::string(const char*)>& id, const std::string& serial) {
      return std::string("api/act?op=") + op + "&ids=" + id(name) + "&serial=" + serial;
    };
  };
  // A replaced root refuses the whole request with 409. A single changed item instead gives 200
  // with an error of its own, as the later cases expect.
  const std::string replaced = "{\"error\":\"the scanned folder was replaced; scan again\"}";
  const Case cases[] = {
      {"the scanned folder moved away and a link to a look-alike put in its place", "scan",
       [&](const TempDir& dir) {
         look_alike(dir, "scan");
         look_alike(dir, "victim");
       },
       [](const TempDir& dir) {
         // A rename keeps the folder what it was, only elsewhere, while the old path now leads
         // through the link to the victim.
         fs::rename(dir / "scan", dir / "away");
         make_symlink(dir / "victim", dir / "scan");
       },
       act("trash", "sub"), 409, replaced,
       [&](const TempDir& dir) {
         victim_intact(dir);
         EXPECT_TRUE(fs::exists(dir / "away/sub/keep.txt"));
       }},
      {"the same, deleting for good", "scan",
       [&](const TempDir& dir) {
         look_alike(dir, "scan");
         look_alike(dir, "victim");
       },
       [](const TempDir& dir) {
         fs::rename(dir / "scan", dir / "away");
         make_symlink(dir / "victim", dir / "scan");
       },
       act("delete", "keep.txt"), 409, replaced, victim_intact},
      {"the same, shown in the file manager", "scan",
       [&](const TempDir& dir) {
         look_alike(dir, "scan");
         look_alike(dir, "victim");
       },
       [](const TempDir& dir) {
         fs::rename(dir / "scan", dir / "away");
         make_symlink(dir / "victim", dir / "scan");
       },
       [](const std::function<std::string(const char*)>& id, const std::string& serial) {
         return "api/reveal?id=" + id("sub") + "&serial=" + serial;
       },
       409, replaced, victim_intact},
      {"a folder above the scanned folder swapped for a link", "up/scan",
       [&](const TempDir& dir) {
         look_alike(dir, "up/scan");
         look_alike(dir, "victim/scan");
       },
       [](const TempDir& dir) {
         // Here up/scan is still a real folder when looked at by itself; the link sits one level
         // higher, so a check of the last path part alone would not notice.
         fs::rename(dir / "up", dir / "away");
         make_symlink(dir / "victim", dir / "up");
       },
       act("trash", "sub"), 409, replaced,
       [](const TempDir& dir) { EXPECT_EQ(read_text(dir / "victim/scan/sub/keep.txt"), std::string(50000, 'v')); }},
      {"a file saved over by another of the same size", "scan",
       [](const TempDir& dir) {
         make_dirs(dir / "scan");
         write_file(dir / "scan/doc.txt", 50000, 'a');
       },
       [](const TempDir& dir) {
         // Written beside the file and renamed over it, as many editors save. Name and size stay
         // the same, so comparing the size alone would not show the change.
         write_file(dir / "scan/.doc.txt.tmp", 50000, 'b');
         fs::rename(dir / "scan/.doc.txt.tmp", dir / "scan/doc.txt");
       },
       act("trash", "doc.txt"), 200, "\"error\":\"changed since the scan; scan again to act on it\"",
       [](const TempDir& dir) { EXPECT_EQ(read_text(dir / "scan/doc.txt"), std::string(50000, 'b')); }},
      {"a folder replaced by another moved in from elsewhere on the volume", "scan",
       [](const TempDir& dir) {
         make_dirs(dir / "scan/photos");
         write_file(dir / "scan/photos/a.jpg", 5000);
         make_dirs(dir / "other/photos");
         write_file(dir / "other/photos/b.jpg", 5000);
       },
       [](const TempDir& dir) {
         // scan/photos is again a folder with that name and one file of 5,000 bytes, but it is
         // another folder with another file.
         fs::rename(dir / "scan/photos", dir / "old-photos");
         fs::rename(dir / "other/photos", dir / "scan/photos");
       },
       act("delete", "photos"), 200, "\"error\":\"changed since the scan; scan again to act on it\"",
       [](const TempDir& dir) { EXPECT_TRUE(fs::exists(dir / "scan/photos/b.jpg")); }},
      {"a folder deleted for good with something new deep inside: nothing goes", "scan",
       [](const TempDir& dir) {
         make_dirs(dir / "scan/logs/sub");
         write_file(dir / "scan/logs/old.log", 5000);
         write_file(dir / "scan/logs/sub/older.log", 5000);
       },
       [](const TempDir& dir) { write_file(dir / "scan/logs/sub/new.log", 10); },
       act("delete", "logs"), 200, "\"error\":\"sub: changed since the scan; scan again to act on it\"",
       [](const TempDir& dir) {
         // All three must be left: if files were deleted on the way down, old.log would be gone
         // before the new file in sub was met.
         EXPECT_TRUE(fs::exists(dir / "scan/logs/old.log"));
         EXPECT_TRUE(fs::exists(dir / "scan/logs/sub/older.log"));
         EXPECT_TRUE(fs::exists(dir / "scan/logs/sub/new.log"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder and a new program for each case, so that no case sees the links or moves of the
    // one before.
    TempDir dir;
    make_dirs(dir / "xdg");
    c.make(dir);
    Window w({dir / c.scanned}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
    const std::string serial = serial_of(settled_state(w));
    const std::string tree = w.get("api/node?id=0&depth=3").body;
    // Has to come after the ids were read and before the action is sent, since that gap is what is
    // tested.
    c.change(dir);
    // The ids come from the answer taken before the change, as they would from a page that was
    // already open.
    const std::string route =
        c.route([&](const char* name) { return std::to_string(id_of(tree, name)); }, serial);
    Answer answer = w.post(route);
    EXPECT_EQ(answer.status, c.status) << route << ": " << answer.body;
    EXPECT_NE(answer.body.find(c.answer), std::string::npos) << answer.body;
    c.check(dir);
  }
}

// Ids name items of the scan the page showed: after a rescan, an old id is
// refused with nothing done, even where it names an item of the new scan.
// The window's own changes do not count as changes: a file trashed, then
// its folder.
TEST(Window, IdsOfAnEarlierScanAndTheWindowsOwnChanges) {
  if (windows_program()) GTEST_SKIP() << "the Recycle Bin cannot be read back from Linux";
  namespace fs = std::filesystem;
  TempDir dir;
  make_dirs(dir / "xdg");
  make_dirs(dir / "tree/d");
  write_file(dir / "tree/d/one.bin", 50000);
  write_file(dir / "tree/two.bin", 50000);
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
  const std::string first = serial_of(settled_state(w));
  std::string tree = w.get("api/node?id=0&depth=2").body;
  const std::string one = std::to_string(id_of(tree, "one.bin")), d = std::to_string(id_of(tree, "d"));
  const std::string two = std::to_string(id_of(tree, "two.bin"));
  ASSERT_EQ(w.post("api/scan?folder=" + dir / "tree").status, 200);
  const std::string second = serial_of(settled_state(w));
  // The tree did not change, but a rescan still gets a serial of its own.
  ASSERT_NE(first, second);
  for (const std::string& route : {"api/act?op=delete&ids=" + two + "&serial=" + first,
                                   "api/reveal?id=" + two + "&serial=" + first}) {
    Answer stale = w.post(route);
    EXPECT_EQ(stale.status, 409) << route;
    EXPECT_EQ(stale.body, "{\"error\":\"the scan changed; look again\"}") << route;
  }
  EXPECT_TRUE(fs::exists(dir / "tree/two.bin"));
  tree = w.get("api/node?id=0&depth=2").body;
  // Shows that the old ids would have named real items in the new scan, so only the serial can
  // have caused the refusals above.
  ASSERT_EQ(std::to_string(id_of(tree, "one.bin")), one) << "the same tree gives the same ids";
  Answer file = w.post("api/act?op=trash&ids=" + one + "&serial=" + second);
  EXPECT_NE(file.body.find("{\"done\":1,\"refused\":0,"), std::string::npos) << file.body;
  // Taking one.bin out altered folder d on disk, including its modification time. The program must
  // know that as its own doing, or d would be refused as changed.
  Answer folder = w.post("api/act?op=trash&ids=" + d + "&serial=" + second);
  EXPECT_NE(folder.body.find("{\"done\":1,\"refused\":0,"), std::string::npos) << folder.body;
  EXPECT_TRUE(fs::exists(dir / "xdg/Trash/files/d"));
  EXPECT_TRUE(fs::exists(dir / "xdg/Trash/files/one.bin"));

  // Undo, once the scanned folder was swapped for a look-alike: nothing is
  // put back into the look-alike.
  make_dirs(dir / "victim");
  fs::rename(dir / "tree", dir / "away");
  make_symlink(dir / "victim", dir / "tree");
  // The refused batch must stay in the list, because the same undo is tried again further down.
  Answer undone = w.post("api/undo");
  EXPECT_NE(undone.body.find("\"error\":\"the scanned folder was replaced; scan again\""), std::string::npos)
      << undone.body;
  EXPECT_TRUE(fs::is_empty(dir / "victim"));
  EXPECT_TRUE(fs::exists(dir / "xdg/Trash/files/d"));
  // Put back once the folder is back in its place.
  fs::remove(dir / "tree");
  fs::rename(dir / "away", dir / "tree");
  undone = w.post("api/undo");
  EXPECT_NE(undone.body.find("{\"done\":1,\"refused\":0,"), std::string::npos) << undone.body;
  EXPECT_TRUE(fs::exists(dir / "tree/d"));
}

// On every platform (the Windows program under wine too): ids of an earlier
// scan are refused, and so is a folder put in the scanned folder's place.
TEST(Window, StaleIdsAndAReplacedFolderOnEveryPlatform) {
  namespace fs = std::filesystem;
  TempDir dir;
  make_dirs(dir / "tree");
  write_file(dir / "tree/video.bin", 50000, 'o');
  // shown() gives the folder in the form the program itself uses, which the Windows program needs
  // for its argument and for the scan request below.
  Window w({shown(dir / "tree")}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
  ASSERT_NE(w.port_, 0u) << w.address_;
  const std::string first = serial_of(settled_state(w));
  const std::string video = std::to_string(id_of(w.get("api/node?id=0&depth=1").body, "video.bin"));
  ASSERT_EQ(w.post("api/scan?folder=" + shown(dir / "tree")).status, 200);
  const std::string second = serial_of(settled_state(w));
  Answer stale = w.post("api/act?op=delete&ids=" + video + "&serial=" + first);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, "{\"error\":\"the scan changed; look again\"}");
  fs::rename(dir / "tree", dir / "away");
  make_dirs(dir / "tree");
  // Same name and size as before; only the fill, 'n' for new against 'o' for old, lets the test
  // tell afterwards which file is which.
  write_file(dir / "tree/video.bin", 50000, 'n');
  Answer replaced = w.post("api/act?op=delete&ids=" + video + "&serial=" + second);
  EXPECT_EQ(replaced.status, 409);
  EXPECT_EQ(replaced.body, "{\"error\":\"the scanned folder was replaced; scan again\"}");
  EXPECT_EQ(read_text(dir / "tree/video.bin"), std::string(50000, 'n'));
  EXPECT_EQ(read_text(dir / "away/video.bin"), std::string(50000, 'o'));
}

// Duplicates named by the search the page showed; a copy whose file keeps a
// name outside the folder goes, and says it gave no space back.
TEST(Window, DuplicateActionsNameTheirSearch) {
  if (windows_program()) GTEST_SKIP() << "the tree uses hard links";
  TempDir dir;
  make_dirs(dir / "xdg");
  make_dirs(dir / "tree/a");
  make_dirs(dir / "tree/b");
  write_file(dir / "tree/a/x.bin", 200000, 'd');
  write_file(dir / "tree/b/x.bin", 200000, 'd');
  // A second name for the same file outside the scanned tree: deleting tree/b/x.bin then removes a
  // name, but the data stays.
  ASSERT_EQ(::link((dir / "tree/b/x.bin").c_str(), (dir / "elsewhere.bin").c_str()), 0);
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
  settled_state(w);
  const std::string search = finished_search(w);
  Answer report = w.get("api/dupes");
  // The order of the paths matters, not just their presence: keep=0 and copies=1 below are
  // positions in this list, so a/x.bin is kept and b/x.bin goes.
  ASSERT_NE(report.body.find("\"files\":[\"" + dir / "tree/a/x.bin" + "\",\"" + dir / "tree/b/x.bin" + "\"]"),
            std::string::npos)
      << report.body;
  const std::string act = "api/dupes/act?op=delete&group=0&keep=0&copies=1";
  // One more than the real serial names a search that was not made, so the request has to be
  // refused as stale.
  Answer stale = w.post(act + "&search=" + std::to_string(std::stoull(search) + 1));
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, "{\"error\":\"the scan changed; look again\"}");
  EXPECT_TRUE(std::filesystem::exists(dir / "tree/b/x.bin"));
  Answer done = w.post(act + "&search=" + search);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_NE(done.body.find("\"done\":true,\"action\":\"deleted\",\"note\":\"another name of this file stays "
                           "elsewhere: no space comes back\""),
            std::string::npos)
      << done.body;
  EXPECT_FALSE(std::filesystem::exists(dir / "tree/b/x.bin"));
  EXPECT_EQ(read_text(dir / "elsewhere.bin"), std::string(200000, 'd'));
  EXPECT_EQ(read_text(dir / "tree/a/x.bin"), std::string(200000, 'd'));
}

TEST(Window, ShowsAnItemInTheFileManagerByItsId) {
  if (windows_program()) GTEST_SKIP() << "the stand-in file manager is a Linux program";
  TempDir dir;
  make_dirs(dir / "bin");
  make_dirs(dir / "tree/photos");
  write_file(dir / "tree/photos/beach.jpg", 400000);
  // Written under another name and then moved, so that wait_for_file cannot find a half-written
  // note.
  write_text(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + dir / "opened.new" + " && mv " +
                                       dir / "opened.new" + " " + dir / "opened\n");
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  Window w({dir / "tree"}, app_path(), {"PATH=" + dir / "bin" + ":/usr/bin:/bin"});
  ASSERT_NE(w.port_, 0u) << w.address_;
  const std::string serial = "&serial=" + serial_of(settled_state(w));
  std::string root = w.get("api/node?id=0&depth=2").body;
  std::size_t at = root.find("\"name\":\"beach.jpg\"");
  ASSERT_NE(at, std::string::npos) << root;
  // As in id_of, the nearest {"id": before the name is the node's own. The text is then cut at the
  // comma and the serial put behind it, so `id` ends up as "7&serial=3" for node 7 of scan 3.
  std::string id = root.substr(root.rfind("{\"id\":", at) + 6);
  id = id.substr(0, id.find(',')) + serial;
  EXPECT_EQ(w.get("api/reveal?id=" + id).status, 405) << "it starts a program: POST only";
  // Goes through request and not post, because post would add the token.
  EXPECT_EQ(request(w.port_, "POST", w.path_ + "api/reveal?id=" + id, w.host()).status, 403) << "and the token";
  Answer shown = w.post("api/reveal?id=" + id);
  EXPECT_EQ(shown.status, 200) << shown.body;
  ASSERT_TRUE(wait_for_file(dir / "opened"));
  // The opener gets the folder and not the file: given beach.jpg itself it would open the picture
  // and not show where it lies.
  EXPECT_EQ(read_text(dir / "opened"), dir / "tree/photos") << "the folder that holds it, from the scan's tree";
  EXPECT_EQ(w.post("api/reveal?id=999999" + serial).status, 409) << "no such node";
}

TEST(Window, SavesEachScanAndShowsWhatGrew) {
  TempDir dir;
  make_dirs(dir / "tree/big");
  make_dirs(dir / "tree/small");
  write_file(dir / "tree/big/video.bin", 400000);
  write_file(dir / "tree/small/notes.txt", 50000);
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg", "HOME=" + dir / "home"});
  std::string state = settled_state(w);
  EXPECT_NE(state.find("\"read_only\":false,\"source\":\"\",\"saved_as\":\""), std::string::npos) << state;
  // Goes with the check above, which also matches an empty name: the two together say that the
  // scan was saved under some name.
  EXPECT_EQ(state.find("\"saved_as\":\"\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"save_error\":\"\""), std::string::npos) << state;
  EXPECT_EQ(w.get("api/whatgrew").status, 409) << "one scan has nothing to compare";

  // Overwritten between the two scans, from 50,000 to 300,000 bytes, so small/ grows through an
  // old file as well as a new one, while big/ stays as it was.
  write_file(dir / "tree/small/notes.txt", 300000);
  write_file(dir / "tree/small/new.bin", 100000);
  ASSERT_EQ(w.post("api/scan?folder=" + dir / "tree").status, 200);
  settled_state(w);
  Answer history = w.get("api/history");
  ASSERT_EQ(history.status, 200);
  std::size_t listed = 0;
  // Counts the entries by their "id" keys; going on from at + 1 finds the next one and not the
  // same again.
  for (std::size_t at = history.body.find("\"id\":"); at != std::string::npos; at = history.body.find("\"id\":", at + 1)) ++listed;
  if (!windows_program()) {
    EXPECT_EQ(listed, 2u) << history.body;
  }

  // Since the last scan: the two newest of the folder.
  Answer grew = w.get("api/whatgrew?depth=2");
  ASSERT_EQ(grew.status, 200) << grew.body;
  EXPECT_NE(grew.body.find("\"new_items\":1,\"removed_items\":0,"), std::string::npos) << grew.body;
  EXPECT_NE(grew.body.find("\"name\":\"small\",\"kind\":\"dir\",\"change\":\"grew\""), std::string::npos) << grew.body;
  std::string new_size = std::to_string(entry_size(dir / "tree/small/new.bin"));
  // With an old size of 0 the new size, the growth and the amount changed are one and the same
  // number.
  EXPECT_NE(grew.body.find("\"name\":\"new.bin\",\"kind\":\"file\",\"change\":\"new\",\"old_size\":0,\"new_size\":" +
                           new_size + ",\"growth\":" + new_size + ",\"changed\":" + new_size + ","),
            std::string::npos)
      << grew.body;
  EXPECT_EQ(grew.body.find("\"name\":\"big\""), std::string::npos) << "big/ did not change: " << grew.body;
  // Down into small/: its path, and where the Space view shows it.
  std::uint64_t small = id_of(grew.body, "small");
  Answer down = w.get("api/whatgrew?id=" + std::to_string(small));
  ASSERT_EQ(down.status, 200) << down.body;
  EXPECT_NE(down.body.find(",{\"id\":" + std::to_string(small) + ",\"name\":\"small\"}],\"space_id\":"), std::string::npos)
      << down.body;
  std::uint64_t space = id_of(w.get("api/node?id=0&depth=1").body, "small");
  EXPECT_NE(down.body.find("\"space_id\":" + std::to_string(space) + ","), std::string::npos) << down.body;

  Answer changes = w.get("api/whatgrew/changes?n=5");
  ASSERT_EQ(changes.status, 200);
  // Two scans seconds apart: no rate per day, which would say more than
  // they can.
  EXPECT_NE(changes.body.find("\"path\":\"small/new.bin\",\"per_day\":null"), std::string::npos) << changes.body;
  EXPECT_NE(changes.body.find("\"path\":\"small/notes.txt\",\"per_day\":null"), std::string::npos) << changes.body;

  // Saved scans are named by the store's own names, never by a path; and
  // only read.
  EXPECT_EQ(w.get("api/whatgrew?old=..%2F..%2Fetc%2Fpasswd&new=x").status, 404);
  EXPECT_EQ(w.get("api/whatgrew?id=99999999").status, 400);
  EXPECT_EQ(w.post("api/whatgrew").status, 405);
  EXPECT_EQ(w.post("api/history").status, 405);
}

TEST(Window, AScanOpenedFromAFileIsReadOnly) {
  TempDir dir;
  make_dirs(dir / "tree");
  write_file(dir / "tree/video.bin", 400000);
  // A file made elsewhere that names real files here: nothing in it may be
  // acted on.
  std::string root_name;
  // The name goes into a JSON file, so the backslashes of a Windows path have to be doubled.
  for (char c : shown(dir / "tree")) root_name += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // An export in ncdu's format whose root and video.bin exist here. The entry "../../etc" checks
  // that a name in such a file is shown as text and not followed as a path.
  write_text(dir / "server.json",
             "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n"
             "[{\"name\":\"" + root_name + "\"},\n{\"name\":\"video.bin\",\"asize\":400000,\"dsize\":401408}," +
             "\n{\"name\":\"../../etc\",\"dsize\":4096}]]\n");
  Window w({"open", dir / "server.json"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg", "HOME=" + dir / "home"});
  std::string state = settled_state(w);
  EXPECT_NE(state.find("\"scan\":{\"state\":\"done\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"read_only\":true,\"source\":\""), std::string::npos) << state;
  Answer root = w.get("api/node?id=0&depth=1");
  ASSERT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("\"name\":\"../../etc\""), std::string::npos) << root.body;
  std::string video = std::to_string(id_of(root.body, "video.bin"));
  // The routes carry neither a serial nor a search number, yet the answer is about the file: that
  // a scan was read from one is checked before those.
  for (const std::string& route : {"api/act?op=trash&ids=" + video, "api/act?op=delete&ids=" + video,
                                   std::string("api/undo"), std::string("api/dupes/start"),
                                   std::string("api/dupes/act?op=delete&group=0&keep=0&copies=1")}) {
    Answer refused = w.post(route);
    EXPECT_EQ(refused.status, 409) << route;
    EXPECT_EQ(refused.body, "{\"error\":\"this scan was read from a file: nothing is acted on from it\"}") << route;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "tree/video.bin"));
  // A scan made here and now is the user's to act on again.
  ASSERT_EQ(w.post("api/scan?folder=" + dir / "tree").status, 200);
  EXPECT_NE(settled_state(w).find("\"read_only\":false"), std::string::npos);

  RunResult missing = run({"open", dir / "nowhere.json"}, [] {
    RunOptions o;
    o.program = app_path();
    return o;
  }());
  EXPECT_EQ(missing.status, 1);
  // Only the beginning is compared, because the reason behind the colon is worded by the system.
  EXPECT_TRUE(missing.err.starts_with("hoardscanner-app: cannot read " + dir / "nowhere.json" + ": ")) << missing.err;
}

// A folder of the scan scanned again takes its place, the totals above it
// following; a folder put in another's place since the scan is not read in
// its stead.
TEST(Window, AFolderScannedAgainTakesItsPlace) {
  namespace fs = std::filesystem;
  TempDir dir;
  make_dirs(dir / "xdg");
  make_dirs(dir / "tree/a");
  make_dirs(dir / "tree/b");
  write_file(dir / "tree/a/old.bin", 50000);
  write_file(dir / "tree/b/keep.bin", 50000);
  write_file(dir / "tree/c.bin", 60000);
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
  const std::string first = serial_of(settled_state(w));
  std::string tree = w.get("api/node?id=0&depth=2").body;
  const std::string a = std::to_string(id_of(tree, "a")), b = std::to_string(id_of(tree, "b"));
  const std::string c = std::to_string(id_of(tree, "c.bin"));

  write_file(dir / "tree/a/new.bin", 70000);
  write_file(dir / "tree/a/also.bin", 70000);
  fs::remove(dir / "tree/a/old.bin");
  EXPECT_EQ(w.post("api/rescan?id=" + c + "&serial=" + first).body,
            "{\"error\":\"only a folder of the scan can be scanned again\"}");
  // A digit added makes another number, 1 becoming 19, so the request names a scan that was not
  // made.
  EXPECT_EQ(w.post("api/rescan?id=" + a + "&serial=" + first + "9").body, "{\"error\":\"the scan changed; look again\"}");
  ASSERT_EQ(w.post("api/rescan?id=" + a + "&serial=" + first).status, 200);
  std::string state = settled_state(w);
  const std::string second = serial_of(state);
  // Scanning one folder again counts as a new scan: the serial goes up by one and requests with
  // the old one are stale.
  EXPECT_EQ(second, std::to_string(std::stoull(first) + 1)) << state;
  EXPECT_NE(state.find("\"rescanning\":\"\",\"rescan_error\":\"\""), std::string::npos) << state;
  tree = w.get("api/node?id=0&depth=2").body;
  EXPECT_NE(tree.find("\"name\":\"new.bin\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"name\":\"also.bin\""), std::string::npos) << tree;
  EXPECT_EQ(tree.find("\"name\":\"old.bin\""), std::string::npos) << tree;
  // The root's size, every entry in it counted once.
  std::size_t root = tree.find("\"node\":{\"id\":0,");
  ASSERT_NE(root, std::string::npos) << tree;
  std::int64_t total = 0;
  // The empty name is the scanned folder itself. With two folders and four files that makes seven
  // entries; old.bin is not among them, so a total that still held it would not match.
  for (const char* p : {"", "a", "b", "a/new.bin", "a/also.bin", "b/keep.bin", "c.bin"}) {
    total += entry_size(dir / (std::string("tree/") + p));
  }
  // Searched from the root node on, so the first "size" found is the root's. The 7 skips the key
  // with its quotes and colon.
  std::size_t size = tree.find("\"size\":", root);
  EXPECT_EQ(tree.substr(size + 7, tree.find(',', size) - size - 7), std::to_string(total)) << tree;

  if (windows_program()) return;  // folder identities are compared where the scan gave them
  fs::rename(dir / "tree/b", dir / "b-away");
  make_dirs(dir / "tree/b");
  write_file(dir / "tree/b/other.bin", 50000);
  // Read again, since the first rescan put new entries into the tree and the earlier ids belong to
  // the old serial.
  tree = w.get("api/node?id=0&depth=2").body;
  ASSERT_EQ(w.post("api/rescan?id=" + std::to_string(id_of(tree, "b")) + "&serial=" + second).status, 200);
  state = settled_state(w);
  // The request was accepted with 200, and the refusal shows only in the state: the serial stays,
  // so the ids the page holds are still good.
  EXPECT_EQ(serial_of(state), second) << "nothing was put in place";
  EXPECT_NE(state.find("\"rescan_error\":\"it was replaced since the scan; scan the whole folder again\""),
            std::string::npos)
      << state;
  EXPECT_EQ(w.get("api/node?id=0&depth=2").body.find("other.bin"), std::string::npos);
}

// A scan the same as the folder's latest saved one is not saved again, so
// History holds no rows that differ in nothing but their time.
TEST(Window, AScanLikeTheLatestIsNotSavedAgain) {
  TempDir dir;
  make_dirs(dir / "tree/sub");
  write_file(dir / "tree/sub/a.bin", 50000);
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg", "HOME=" + dir / "home"});
  std::string first = settled_state(w);
  auto saved_as = [](const std::string& state) {
    // The 12 is the length of the key with its quotes, the colon and the opening quote; the name
    // runs up to the next quote.
    std::size_t at = state.find("\"saved_as\":\"") + 12;
    return state.substr(at, state.find('"', at) - at);
  };
  auto saved = [&] {
    std::size_t n = 0;
    std::string history = w.get("api/history").body;
    for (std::size_t at = history.find("\"id\":"); at != std::string::npos; at = history.find("\"id\":", at + 1)) ++n;
    return n;
  };
  ASSERT_NE(saved_as(first), "");
  ASSERT_EQ(w.post("api/scan?folder=" + dir / "tree").status, 200);
  std::string again = settled_state(w);
  // Though nothing new was written, the state still names the saved scan that stands for this one,
  // which is the first.
  EXPECT_EQ(saved_as(again), saved_as(first)) << again;
  if (!windows_program()) {
    EXPECT_EQ(saved(), 1u);
  }
  write_file(dir / "tree/sub/b.bin", 60000);
  ASSERT_EQ(w.post("api/scan?folder=" + dir / "tree").status, 200);
  std::string changed = settled_state(w);
  EXPECT_NE(saved_as(changed), saved_as(first)) << changed;
  if (!windows_program()) {
    EXPECT_EQ(saved(), 2u);
  }
}

// A copy trashed from the Duplicates view is put back by Undo like any trash
// batch, the latest first, and the Actions list says which batch that is.
TEST(Window, UndoPutsBackEveryTrashBatchTheLatestFirst) {
  if (windows_program()) GTEST_SKIP() << "the Recycle Bin cannot be read back from Linux";
  namespace fs = std::filesystem;
  TempDir dir;
  make_dirs(dir / "xdg");
  make_dirs(dir / "tree/a");
  make_dirs(dir / "tree/b");
  write_file(dir / "tree/a/x.bin", 200000, 'd');
  write_file(dir / "tree/b/x.bin", 200000, 'd');
  write_file(dir / "tree/lone.bin", 100000, 'l');
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
  const std::string serial = serial_of(settled_state(w));
  const std::string lone = std::to_string(id_of(w.get("api/node?id=0&depth=1").body, "lone.bin"));
  ASSERT_NE(w.post("api/act?op=trash&ids=" + lone + "&serial=" + serial).body.find("\"done\":1,"), std::string::npos);
  // Made after lone.bin was trashed, so the trash batch from the duplicates is the later of the
  // two.
  const std::string search = finished_search(w);
  Answer done = w.post("api/dupes/act?op=trash&group=0&keep=0&copies=1&search=" + search);
  ASSERT_EQ(done.status, 200) << done.body;
  ASSERT_FALSE(fs::exists(dir / "tree/b/x.bin"));
  // `undo_from` names the view the next batch came from; `batches` counts both, the lone file and
  // the copy.
  EXPECT_NE(w.get("api/actions").body.find("{\"undo\":1,\"undo_from\":\"duplicates\",\"batches\":2,"),
            std::string::npos);
  std::string files = w.get("api/state").body;
  // Three files were scanned; lone.bin and one copy are in the trash, so one is left.
  EXPECT_NE(files.find("\"files\":1,"), std::string::npos) << files;

  Answer undone = w.post("api/undo");
  EXPECT_NE(undone.body.find("{\"done\":1,\"refused\":0,"), std::string::npos) << undone.body;
  EXPECT_EQ(read_text(dir / "tree/b/x.bin"), std::string(200000, 'd'));
  // One undo takes back one batch only, so the earlier one is still in the trash.
  EXPECT_FALSE(fs::exists(dir / "tree/lone.bin"));
  EXPECT_NE(w.get("api/state").body.find("\"files\":2,"), std::string::npos);
  EXPECT_NE(w.get("api/actions").body.find("{\"undo\":1,\"undo_from\":\"space\",\"batches\":1,"),
            std::string::npos);
  undone = w.post("api/undo");
  EXPECT_NE(undone.body.find("{\"done\":1,\"refused\":0,"), std::string::npos) << undone.body;
  EXPECT_TRUE(fs::exists(dir / "tree/lone.bin"));
  EXPECT_NE(w.get("api/actions").body.find("{\"undo\":0,\"undo_from\":\"\",\"batches\":0,"), std::string::npos);
  EXPECT_NE(w.get("api/state").body.find("\"files\":3,"), std::string::npos);
}

// The duplicates shown follow every action, from either view, as a new
// search would find them: a copy trashed leaves its group, a group of one
// copy goes, a copy made a link is one more name of the kept file, and what
// Undo puts back is a copy again. Their totals are space on disk.
TEST(Window, DuplicatesFollowEveryActionFromEitherView) {
  if (windows_program()) GTEST_SKIP() << "the Recycle Bin cannot be read back from Linux";
  namespace fs = std::filesystem;
  TempDir dir;
  make_dirs(dir / "xdg");
  for (const char* folder : {"a", "b", "c", "d", "e"}) make_dirs(dir / "tree/" + folder);
  for (const char* copy : {"a/p.bin", "b/p.bin", "c/p.bin"}) write_file(dir / "tree/" + copy, 100000, 'p');
  for (const char* copy : {"a/q.bin", "d/q.bin"}) write_file(dir / "tree/" + copy, 150000, 'q');
  for (const char* copy : {"e/r1.bin", "e/r2.bin"}) write_file(dir / "tree/" + copy, 120000, 'r');
  // The expected sums are made from the space each file really takes, since that can differ from
  // its length and from one file system to another.
  auto disk = [&](const char* name) { return static_cast<std::uint64_t>(test::disk_size(dir / "tree/" + name)); };
  // Reads the number behind the first place of the key; the 3 stands for two quotes and a colon. A
  // missing key gives the largest value there is, which no expected count equals.
  auto number = [](const std::string& body, const std::string& key) {
    std::size_t at = body.find("\"" + key + "\":");
    return at == std::string::npos ? ~0ull : std::stoull(body.substr(at + key.size() + 3));
  };
  Window w({dir / "tree"}, app_path(), {"XDG_DATA_HOME=" + dir / "xdg"});
  const std::string serial = serial_of(settled_state(w));
  std::string search = finished_search(w);
  std::string report = w.get("api/dupes").body;
  EXPECT_EQ(number(report, "group_count"), 3u) << report;
  EXPECT_EQ(number(report, "files"), 7u);
  // In each group all copies but one could go: two of p, one of q and one of r.
  EXPECT_EQ(number(report, "reclaim"), disk("b/p.bin") + disk("c/p.bin") + disk("d/q.bin") + disk("e/r2.bin"));
  // The command line tells the same figure, to the byte.
  RunOptions cli;
  cli.program = app_path();
  RunResult listed = run({"dupes", "--json", dir / "tree"}, cli);
  EXPECT_NE(listed.out.find("\n  \"reclaim\": " + std::to_string(number(report, "reclaim")) + ",\n"), std::string::npos)
      << listed.out;
  // Groups by the most to reclaim: p (2 × 100000), q (150000), r (120000).
  ASSERT_NE(report.find("\"files\":[\"" + dir / "tree/a/p.bin\",\"" + dir / "tree/b/p.bin\",\"" + dir / "tree/c/p.bin\"]"),
            std::string::npos) << report;

  // From the Duplicates view: c/p.bin to the trash, a/p.bin kept.
  Answer trashed = w.post("api/dupes/act?op=trash&group=0&keep=0&copies=2&search=" + search);
  ASSERT_EQ(trashed.status, 200) << trashed.body;
  ASSERT_FALSE(fs::exists(dir / "tree/c/p.bin"));
  // The same serial as in the call before. That action changed the groups, so the numbers in this
  // request could now mean other files; b/p.bin must not go.
  EXPECT_EQ(w.post("api/dupes/act?op=trash&group=0&keep=0&copies=1&search=" + search).status, 409)
      << "the groups changed: what the page showed is not acted on";
  EXPECT_TRUE(fs::exists(dir / "tree/b/p.bin"));
  report = w.get("api/dupes").body;
  EXPECT_EQ(number(report, "files"), 6u) << report;
  EXPECT_EQ(number(report, "reclaim"), disk("b/p.bin") + disk("d/q.bin") + disk("e/r2.bin"));

  // From the Space view: folder d, which holds a copy of q, to the trash.
  const std::string d = std::to_string(id_of(w.get("api/node?id=0&depth=1").body, "d"));
  ASSERT_NE(w.post("api/act?op=trash&ids=" + d + "&serial=" + serial).body.find("\"done\":1,"), std::string::npos);
  report = w.get("api/dupes").body;
  // Group q had two copies and lost the one in d, so p, now with two copies, and r remain.
  EXPECT_EQ(number(report, "group_count"), 2u) << "a group of one copy goes: " << report;
  EXPECT_EQ(report.find("q.bin"), std::string::npos) << report;

  // A copy made a link: one file of two names, nothing left to reclaim.
  search = std::to_string(number(report, "serial"));
  std::size_t r = report.find("\"files\":[\"" + dir / "tree/e/r1.bin");
  ASSERT_NE(r, std::string::npos) << report;
  // With one copy trashed, p has only one file's worth left to reclaim and r may now stand before
  // it. The group's number is therefore taken from which list comes first in the text.
  const std::string group = report.find("\"files\":[\"" + dir / "tree/a/p.bin") < r ? "1" : "0";
  Answer linked = w.post("api/dupes/act?op=link&group=" + group + "&keep=0&copies=1&search=" + search);
  ASSERT_EQ(linked.status, 200) << linked.body;
  report = w.get("api/dupes").body;
  // r1.bin and r2.bin are now two names of one file, so their group goes and only p is left.
  EXPECT_EQ(number(report, "group_count"), 1u) << report;
  EXPECT_EQ(number(report, "reclaim"), disk("b/p.bin"));

  // Undo puts folder d back: its copy of q is a copy again.
  ASSERT_NE(w.post("api/undo").body.find("{\"done\":1,\"refused\":0,"), std::string::npos);
  report = w.get("api/dupes").body;
  EXPECT_EQ(number(report, "group_count"), 2u) << report;
  EXPECT_EQ(number(report, "reclaim"), disk("b/p.bin") + disk("d/q.bin"));

  // All of it as a new search finds it.
  const std::string followed = report.substr(report.find(','));
  finished_search(w);
  const std::string fresh = w.get("api/dupes").body;
  EXPECT_EQ(followed, fresh.substr(fresh.find(',')));
}

// What a scan leaves out, from the command line or the page's scan box: an
// entry of its own, counted and listed, never entered; the duplicate search
// and a folder scanned again leave out the same.
TEST(Window, ExclusionsFromTheCommandLineAndThePage) {
  TempDir dir;
  make_dirs(dir / "tree/a/node_modules/deep");
  make_dirs(dir / "tree/b");
  write_file(dir / "tree/a/keep.bin", 80000, 'k');
  // Has the content of keep.bin, so if the folder were entered after all, the search below would
  // report a pair.
  write_file(dir / "tree/a/node_modules/deep/copy.bin", 80000, 'k');
  write_file(dir / "tree/b/y.o", 30000, 'o');
  write_file(dir / "tree/b/z.c", 20000, 'c');
  Window w({dir / "tree", "--exclude", "node_modules"});
  std::string state = settled_state(w);
  EXPECT_NE(state.find("\"excluded\":1,\"exclude\":[\"node_modules\"],\"one_file_system\":false,"), std::string::npos)
      << state;
  std::string excluded = w.get("api/excluded").body;
  EXPECT_NE(excluded.find("\"name\":\"node_modules\",\"kind\":\"excluded\""), std::string::npos) << excluded;
  // copy.bin lies four levels down, well within a depth of 6, so its absence is not due to the
  // depth asked for.
  EXPECT_EQ(w.get("api/node?id=0&depth=6").body.find("copy.bin"), std::string::npos) << "never entered";
  finished_search(w);
  std::string report = w.get("api/dupes").body;
  EXPECT_NE(report.find("\"group_count\":0,"), std::string::npos) << "its one copy was left out: " << report;

  // The page's box: patterns one a line; the scan that follows keeps them.
  ASSERT_EQ(w.post("api/scan?folder=" + dir / "tree" + "&exclude=*.o%0Anode_modules&one_fs=0").status, 200);
  state = settled_state(w);
  // %0A is a newline, so the request holds two patterns. They take out y.o and node_modules, one
  // entry each.
  EXPECT_NE(state.find("\"excluded\":2,\"exclude\":[\"*.o\",\"node_modules\"],"), std::string::npos) << state;
  const std::string b = std::to_string(id_of(w.get("api/node?id=0&depth=1").body, "b"));
  // The request names only the folder and the serial; the patterns have to come from the scan it
  // belongs to.
  ASSERT_EQ(w.post("api/rescan?id=" + b + "&serial=" + serial_of(state)).status, 200);
  state = settled_state(w);
  EXPECT_NE(state.find("\"excluded\":2,"), std::string::npos) << "b scanned again leaves y.o out: " << state;
  EXPECT_EQ(w.get("api/node?id=0&depth=3").body.find("\"name\":\"y.o\",\"kind\":\"file\""), std::string::npos);
  // A scan asked without exclusions leaves nothing out.
  ASSERT_EQ(w.post("api/scan?folder=" + dir / "tree" + "&exclude=&one_fs=0").status, 200);
  // An empty list clears the patterns, those given on the command line as well, and does not mean
  // "as before".
  EXPECT_NE(settled_state(w).find("\"excluded\":0,\"exclude\":[],"), std::string::npos);
}

}  // namespace
}  // namespace hsc::test
