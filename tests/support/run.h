// Runs the built program and captures what it says.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hsc::test {

struct RunOptions {
  // Variables to set (a value) or to remove (nothing). HOARDSCANNER_ASKPASS_SECRET
  // and HSC_THREADS are removed unless given here.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_data;
  // Run as this user and group (the program then cannot read what only root may).
  std::optional<unsigned> uid;
  // Standard output closed before the program starts.
  bool close_stdout = false;
  // Standard output is a pipe whose reader has gone.
  bool broken_stdout = false;
  // Standard error is a pseudo-terminal; what reaches it lands in `err`.
  bool stderr_terminal = false;
  // The program file to run instead of the built one.
  std::string program;
  std::string cwd;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

// The built program's path.
std::string program_path();

// True when the test runs as root and can run the program as someone else.
bool can_drop_privileges();

inline constexpr unsigned NOBODY = 65534;

}  // namespace hsc::test
