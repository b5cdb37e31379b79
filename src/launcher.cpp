/*
 * Lets a program file with a .com name hand its arguments to the .exe beside it. The path of the
 * running program decides whether that happens at all; the first argument then decides whether the
 * child shares the console and is waited for, or gets null streams and is left to run. A failed
 * start or wait is reported on standard error.
 */
#include "launcher.h"

#include <array>
#include <string>

#include "common/process.h"

namespace hsc {

bool is_console_command(std::span<const platform::NativePath> args) {
  static constexpr std::array<std::string_view, 6> COMMANDS = {"-h",   "-V",     "scan",
                                                               "help", "--help", "--version"};
  if (args.empty()) return false;
  for (std::string_view command : COMMANDS) {
    if (args[0] == command) return true;
  }
  return false;
}

// Folder and stem stay as written: "bin/App.COM" gives "bin/App.exe", while ".com" and "app.exe"
// give nothing.
std::optional<platform::NativePath> launcher_sibling(std::string_view program_path) {
  // The file name is what follows the last separator of either kind.
  std::size_t slash = program_path.find_last_of(std::string_view("/\\", 2));
  std::string_view name =
      slash == std::string_view::npos ? program_path : program_path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return std::nullopt;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower(extension[0]) != 'c' || lower(extension[1]) != 'o' || lower(extension[2]) != 'm') {
    return std::nullopt;
  }
  platform::NativePath sibling(program_path.substr(0, program_path.size() - 3));
  sibling += "exe";
  return sibling;
}

std::optional<std::uint32_t> run_launcher(const std::vector<platform::NativePath>& args) {
  std::optional<platform::NativePath> self = platform::executable_path();
  if (!self) return std::nullopt;
  std::optional<platform::NativePath> sibling = launcher_sibling(*self);
  if (!sibling) return std::nullopt;

  // "--agent" is waited for as well, though `is_console_command` says no to it.
  bool console = is_console_command(args) || (!args.empty() && args[0] == "--agent");
  common::ChildStream stream = console ? common::ChildStream::inherit() : common::ChildStream::null();
  std::uintptr_t child = 0;
  std::error_code error = common::start_process(*sibling, args, {stream, stream, stream}, child);
  std::uint32_t status = 0;
  if (!error) {
    if (!console) {
      // Without a wait, 0 tells only that the sibling started, not how it ended.
      common::release_process(child);
      return 0;
    }
    error = common::wait_process(child, status);
  }
  if (error) {
    std::string message = "hoardscanner: can't run ";
    message += platform::to_text(*sibling);
    message += ": ";
    message += platform::error_text(error);
    message += '\n';
    platform::write_stderr(message);
    // A status rather than nothing, since nothing would tell the caller that this is no launcher.
    return 1;
  }
  return status;
}

}  // namespace hsc
