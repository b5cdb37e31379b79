#include "cli/run_cli.h"

#include <array>
#include <string_view>

#include "cli/scan_command.h"
#include "cli/usage.h"

namespace hsc {

bool is_console_command(std::span<const NativePath> args) {
  static constexpr std::array<std::string_view, 6> COMMANDS = {"-h",   "-V",     "scan",
                                                               "help", "--help", "--version"};
  if (args.empty()) return false;
  for (std::string_view command : COMMANDS) {
    if (args[0] == command) return true;
  }
  return false;
}

std::uint32_t run_cli(std::span<const NativePath> args) {
  const NativePath& command = args[0];
  if (command == "-V" || command == "--version") {
    platform::write_stdout(VERSION_LINE);
    return 0;
  }
  if (command == "scan") return scan_command(args.subspan(1));
  platform::write_stdout(USAGE);
  return 0;
}

NativePath resolve_folder(const NativePath& arg) {
  std::optional<NativePath> final = platform::final_path(arg);
  return platform::plain_path(final ? *final : arg);
}

bool is_folder(const NativePath& path) { return platform::is_folder(path); }

}  // namespace hsc
