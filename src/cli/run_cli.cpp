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

NativePath strip_extended_prefix(NativePath path) {
  if (path.size() <= 3 || !platform::is_text(path) || path.compare(0, 4, "\\\\?\\") != 0) {
    return path;
  }
  if (path.size() >= 8 && path.compare(4, 4, "UNC\\") == 0) return "\\\\" + path.substr(8);
  return path.substr(4);
}

NativePath resolve_folder(const NativePath& arg) {
  std::optional<NativePath> final = platform::final_path(arg);
  return strip_extended_prefix(final ? *final : arg);
}

bool is_folder(const NativePath& path) { return platform::is_folder(path); }

}  // namespace hsc
