// Runs the built program and captures what it says.
#pragma once

#include <cstdint>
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
  // Standard output is a pseudo-terminal that passes bytes on unchanged;
  // what reaches it lands in `out`.
  bool stdout_terminal = false;
  // Runs with at most this many processes and threads for the user (with
  // `uid`, since root is not held to the limit).
  std::optional<unsigned> max_processes;
  // No file the program writes may grow past this many bytes.
  std::optional<std::uint64_t> max_file_size;
  // The program file to run instead of the built one.
  std::string program;
  std::string cwd;
  // Standard input closed before the program starts.
  bool close_stdin = false;
  // Kills the program after this many seconds (0: no limit); the result
  // then has `timed_out` set.
  int timeout_seconds = 0;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
  bool timed_out = false;
};

RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

// The built program's path. With HSC_TEST_WINDOWS_PROGRAM set, the tests run
// that Windows program under wine instead (in the prefix named by
// HSC_TEST_WINE_PREFIX), and expect what Windows shows.
std::string program_path();

// hoardscanner-app, beside the program it drives: the built one, or under
// wine the Windows one beside HSC_TEST_WINDOWS_PROGRAM.
std::string app_path();

// True when the tests run the Windows program under wine.
bool windows_program();

// A fixture path as the program shows it after resolving it: the same on
// Linux, "Z:\tmp\..." under wine.
std::string shown(const std::string& path);

// The bytes an entry counts for in a scan: its blocks on Linux; under wine
// the Windows rule (length rounded up to 4096, 700 bytes or less count 0,
// folders count 0).
std::int64_t entry_size(const std::string& path);

// A path below a walked root as the duplicate walk reports it: joined with
// "/" on Linux and with "\\" on Windows.
std::string walked(const std::string& root, const std::string& relative);

// The file-not-found message of the platform, with "(os error 2)".
std::string not_found_text();

// True when the test runs as root and can run the program as someone else.
bool can_drop_privileges();

inline constexpr unsigned NOBODY = 65534;
// A user of its own, no account, for a test that holds its user to a limit
// on processes: a limit counts every process of the user on the machine, so
// others running as NOBODY meanwhile must not count against it.
inline constexpr unsigned LIMITED_USER = 64999;

}  // namespace hsc::test
