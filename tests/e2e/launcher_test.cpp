// A copy of the program named *.com runs its *.exe sibling.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli/usage.h"
#include "support/fixture.h"
#include "support/run.h"

namespace hsc::test {
namespace {

void copy_program(const std::string& to) {
  write_text(to, read_text(program_path()));
  ::chmod(to.c_str(), 0755);
}

TEST(Launcher, ForwardsConsoleCommandsAndStatus) {
  TempDir dir;
  copy_program(dir / "HOARDSCANNER.COM");
  copy_program(dir / "HOARDSCANNER.exe");
  std::string launcher = dir / "HOARDSCANNER.COM";
  write_file(dir / "afile", 3);

  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--version"}, "hoardscanner 2.6.1\n", 0},
      {{"--agent", "version"}, "hoardscanner-agent 2.6.1\n", 0},
      {{"--agent"}, "", 2},
      {{"help"}, std::string(hsc::USAGE), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = run(c.args, {.program = launcher});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Launcher, OtherInvocationsStartTheSiblingDetached) {
  TempDir dir;
  copy_program(dir / "x.Com");
  copy_program(dir / "x.exe");
  // The sibling's askpass answer would show on our output if its streams were
  // inherited; a detached start gives it the null device.
  RunResult r = run({}, {.program = dir / "x.Com"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Launcher, MissingSiblingIsReported) {
  TempDir dir;
  copy_program(dir / "a.b.com");
  RunResult r = run({"--version"}, {.program = dir / "a.b.com"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "hoardscanner: can't run " + shown(dir / "a.b.exe") + ": " + not_found_text() + "\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Launcher, AskpassIsAnsweredByTheLauncherItself) {
  TempDir dir;
  copy_program(dir / "h.com");  // no sibling: starting one would fail
  RunResult r = run({"--version"}, {.env = {{"HOARDSCANNER_ASKPASS_SECRET", "pw"}},
                                    .program = dir / "h.com"});
  EXPECT_EQ(r.out, "pw\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Launcher, OtherNamesRunNormally) {
  TempDir dir;
  for (std::string name : {"hoardscanner.comx", "hoardscanner.exe", ".com", "x.com.exe"}) {
    SCOPED_TRACE(name);
    copy_program(dir / name);
    RunResult r = run({"--version"}, {.program = dir / name});
    EXPECT_EQ(r.out, "hoardscanner 2.6.1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace hsc::test

namespace hsc::test {
namespace {

TEST(Launcher, ArgumentsArriveExactly) {
  TempDir dir;
  copy_program(dir / "q.com");
  copy_program(dir / "q.exe");
  // The agent names the root after its argument, so the record shows what
  // arrived: spaces, quotes and backslashes (trailing ones too) intact.
  for (std::string odd : {std::string("two words"), std::string("say \"hi\""), std::string("back\\\\ \\\"x\\"),
                          std::string("")}) {
    SCOPED_TRACE(odd);
    RunResult r = run({"--agent", "scan", odd}, {.program = dir / "q.com"});
    std::string record = "N\t0\td\t0\t0\t3\t";
    for (char c : odd) record += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(r.out.find(record + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace hsc::test
