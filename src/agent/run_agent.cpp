/*
 * Runs the agent command named by the first argument and returns its status. Missing or unknown
 * arguments are answered with a usage text on standard error and status 2, which keeps that text
 * out of the records on standard output.
 */
#include "agent/run_agent.h"

#include "agent/agent_dupes.h"
#include "agent/agent_entries.h"
#include "agent/agent_scan.h"
#include "base/number.h"

namespace hsc {
namespace {

constexpr std::string_view MAIN_USAGE =
    "usage: hoardscanner --agent (version|scan <path>|dupes-list <path> [min size]|dupes-hash)\n";
constexpr std::string_view SCAN_USAGE = "usage: --agent scan <path>\n";
constexpr std::string_view ENTRIES_USAGE = "usage: --agent entries <path>\n";
constexpr std::string_view DUPES_LIST_USAGE = "usage: --agent dupes-list <path> [min size]\n";
constexpr std::string_view AGENT_VERSION = "hoardscanner-agent " HSC_VERSION "\n";

}  // namespace

std::uint64_t dupes_min_size(std::span<const platform::NativePath> args) {
  // The command and path count too, so the size is the third argument: "dupes-list", a path and
  // "4096" give 4096, while "abc" in its place gives the default.
  if (args.size() < 3) return DEFAULT_MIN_SIZE;
  return parse_decimal_u64(args[2]).value_or(DEFAULT_MIN_SIZE);
}

std::uint32_t run_agent(std::span<const platform::NativePath> args) {
  if (args.empty()) {
    platform::write_stderr(MAIN_USAGE);
    return 2;
  }
  const platform::NativePath& command = args[0];
  if (command == "version") {
    platform::write_stdout(AGENT_VERSION);
    return 0;
  }
  if (command == "scan") {
    if (args.size() < 2) {
      platform::write_stderr(SCAN_USAGE);
      return 2;
    }
    return agent_scan(args[1]);
  }
  if (command == "entries") {
    if (args.size() < 2) {
      platform::write_stderr(ENTRIES_USAGE);
      return 2;
    }
    // Further arguments: "--exclude <pattern>" (any number of times),
    // "--one-file-system" and "--base <path below>"; anything else is a
    // mistake of the front end.
    EntryOptions options;
    for (std::size_t i = 2; i < args.size(); ++i) {
      // The option takes the next argument whatever it looks like. As the last argument it has no
      // value and falls through to the usage error.
      if (args[i] == "--exclude" && i + 1 < args.size()) {
        options.exclusions.add(platform::to_text(args[++i]));
      } else if (args[i] == "--one-file-system") {
        options.one_file_system = true;
      } else if (args[i] == "--base" && i + 1 < args.size()) {
        // Slashes at both ends are removed because the sink puts its own between base and name:
        // "/src/ui/" becomes "src/ui", and "/" becomes empty.
        options.base = platform::to_text(args[++i]);
        while (options.base.ends_with('/')) options.base.pop_back();
        while (options.base.starts_with('/')) options.base.erase(0, 1);
      } else {
        platform::write_stderr(ENTRIES_USAGE);
        return 2;
      }
    }
    return agent_entries(args[1], options);
  }
  if (command == "dupes-list") {
    // Can come before the count check, as the size argument is read only when three are present.
    std::uint64_t min_size = dupes_min_size(args);
    if (args.size() < 2) {
      platform::write_stderr(DUPES_LIST_USAGE);
      return 2;
    }
    return agent_dupes_list(args[1], min_size);
  }
  if (command == "dupes-hash") return agent_dupes_hash();
  platform::write_stderr(MAIN_USAGE);
  return 2;
}

}  // namespace hsc
