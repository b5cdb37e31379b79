#include "app.h"

#include <span>
#include <string>

#include "agent/run_agent.h"
#include "cli/run_cli.h"
#include "cli/usage.h"
#include "launcher.h"

namespace hsc {
namespace {

constexpr std::string_view HEADLESS_NOTICE =
    "This is the headless HoardScanner build: it has no window.\n\n";

// Without a command the program would open its window. This build has none:
// check a folder argument if there is one, then explain.
std::uint32_t headless(std::span<const NativePath> args) {
  for (const NativePath& arg : args) {
    if (!arg.empty() && arg[0] == '-') continue;
    NativePath resolved = resolve_folder(arg);
    if (!platform::is_folder(resolved)) {
      report_usage_error(platform::to_text(resolved) + ": not a folder");
      return 2;
    }
    break;
  }
  std::string message(HEADLESS_NOTICE);
  message += USAGE;
  message += '\n';
  platform::write_stderr(message);
  return 2;
}

}  // namespace

std::uint32_t run_program(const std::vector<NativePath>& args) {
  // An askpass helper answers with the secret and nothing else.
  if (std::optional<NativePath> secret = platform::environment_variable("HOARDSCANNER_ASKPASS_SECRET");
      secret && platform::is_text(*secret)) {
    platform::write_stdout(*secret + "\n");
    return 0;
  }
  if (std::optional<std::uint32_t> status = run_launcher(args)) return *status;
  if (!args.empty() && args[0] == "--agent") {
    return run_agent(std::span<const NativePath>(args).subspan(1));
  }
  if (is_console_command(args)) return run_cli(args);
  return headless(args);
}

}  // namespace hsc
