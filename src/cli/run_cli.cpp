/*
 * Picks what to run from the first argument and gives back its result code.
 */
#include "cli/run_cli.h"

#include <string_view>

#include "cli/scan_command.h"
#include "cli/usage.h"

namespace hsc {

std::uint32_t run_cli(std::span<const NativePath> args) {
  // The list must not be empty: the first element is read unchecked.
  const NativePath& command = args[0];
  if (command == "-V" || command == "--version") {
    platform::write_stdout(VERSION_LINE);
    return 0;
  }
  if (command == "scan") return scan_command(args.subspan(1));
  // A help flag and an unknown word both end here, with result 0.
  platform::write_stdout(USAGE);
  return 0;
}

NativePath resolve_folder(const NativePath& arg) {
  std::optional<NativePath> final = platform::final_path(arg);
  return platform::plain_path(final ? *final : arg);
}

}  // namespace hsc
