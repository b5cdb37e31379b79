/*
 * Carries one scan from its arguments to the printed result. The arguments are parsed, the folder
 * is resolved and checked, and a scan is started whose progress is polled until it has finished;
 * only then is the tree locked and written out as JSON or text. Progress and errors go to standard
 * error, so standard output carries nothing but the result.
 */
#include "cli/scan_command.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "base/number.h"
#include "cli/run_cli.h"
#include "cli/usage.h"
#include "json_view.h"
#include "common/text.h"
#include "scan/scanner.h"
#include "tree/text_tree.h"
#include "tree/view.h"

namespace hsc {
namespace {

constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(150);
constexpr std::string_view CLEAR_LINE = "\r\x1b[2K";

std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
  if (elapsed < std::chrono::steady_clock::duration::zero()) elapsed = {};
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // Whole seconds and the remainder are converted apart and then added: 1500000000 ns becomes 1 +
  // 0.5 and prints as "1.5s".
  auto seconds = static_cast<float>(static_cast<double>(nanos / 1000000000) +
                                    static_cast<double>(nanos % 1000000000) / 1e9);
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr) + "s";
}

}  // namespace

std::optional<ScanArgs> parse_scan_args(std::span<const platform::NativePath> args, std::string& error) {
  ScanArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const platform::NativePath& arg = args[i];
    if (arg == "-d" || arg == "--depth" || arg == "-n" || arg == "--top") {
      std::optional<std::uint64_t> value;
      // The next argument is consumed whatever it looks like, so "-d --json" fails on "--json" not
      // being a number. An option at the end of the list leaves `value` empty and gets the same
      // error.
      if (i + 1 < args.size()) value = parse_decimal_u64(args[++i]);
      if (!value) {
        error = platform::to_text(arg) + " needs a number";
        return std::nullopt;
      }
      (arg == "-d" || arg == "--depth" ? parsed.depth : parsed.top) = *value;
    } else if (arg == "--json") {
      parsed.json = true;
    } else if (arg == "--fresh") {
      // Every scan of this build reads the disk; there is no app to ask.
    } else if (arg.size() >= 2 && arg[0] == '-') {
      // A lone "-" is too short for this branch and counts as a folder. A folder whose name starts
      // with "-" has to be given as "./-name".
      error = "unknown option " + platform::to_text(arg);
      return std::nullopt;
    } else if (parsed.folder) {
      error = "scan takes one folder";
      return std::nullopt;
    } else {
      parsed.folder = arg;
    }
  }
  if (!parsed.folder) {
    error = "which folder? e.g. hoardscanner scan .";
    return std::nullopt;
  }
  return parsed;
}

std::uint32_t scan_command(std::span<const platform::NativePath> args) {
  std::string error;
  std::optional<ScanArgs> parsed = parse_scan_args(args, error);
  if (!parsed) {
    report_usage_error(error);
    return 2;
  }
  platform::NativePath folder = resolve_folder(*parsed->folder);
  if (!platform::is_folder(folder)) {
    // Names the argument as typed, not the resolved path, so that users recognise their own input.
    platform::write_stderr("hoardscanner: " + platform::to_text(*parsed->folder) + ": not a folder\n");
    return 1;
  }

  auto started = std::chrono::steady_clock::now();
  std::string folder_text = platform::to_text(folder);
  ScanHandle scan = start_scan(folder, folder_text);
  bool terminal = platform::stderr_is_terminal();
  ScanProgress& progress = *scan.progress;
  while (!progress.finished.is_set()) {
    if (terminal) {
      std::string line(CLEAR_LINE);
      line += "Scanning\xE2\x80\xA6 ";
      // Relaxed loads are enough for a display; the two numbers may come from slightly different
      // moments.
      line += format_count(progress.files.load(std::memory_order_relaxed));
      line += " files, ";
      line += format_size(progress.bytes.load(std::memory_order_relaxed));
      platform::write_stderr(line);
    }
    // The loop tests the flag again after each wait, so it does not matter why the wait ended.
    progress.finished.wait_for(PROGRESS_PERIOD);
  }
  if (terminal) platform::write_stderr(CLEAR_LINE);

  // Held until the output is built, because `root` refers into the tree and both writers walk it.
  std::shared_lock lock(scan.tree->lock);
  const ScanTree& tree = scan.tree->tree;
  const ScanNode& root = tree.node(tree.root());
  std::string elapsed = elapsed_text(std::chrono::steady_clock::now() - started);
  ViewOptions options{parsed->depth, parsed->top};

  std::string out;
  if (parsed->json) {
    JsonWriter writer(out);
    write_view_json(tree, tree.root(), options, writer);
    out.push_back('\n');
  } else {
    // A terminal shows names with their control characters made visible;
    // anything else gets the names as they are.
    bool for_terminal = platform::stdout_is_terminal();
    auto size = static_cast<std::uint64_t>(root.size);
    out = (for_terminal ? visible_controls(folder_text) : folder_text) + "  " + format_size(size) + " \xC2\xB7 " +
          format_count(root.files) + " files \xC2\xB7 " + elapsed + "\n\n";
    // A total of 0 is passed as 1, which keeps it usable as a divisor.
    render_text_tree(out, tree, tree.root(), options, size == 0 ? 1 : size, for_terminal);
  }
  // File names can bring in bytes that are not UTF-8. One check over the finished text covers both
  // output forms, and the conversion is made only when needed.
  if (!is_valid_utf8(out)) out = lossy_utf8(out);
  platform::write_stdout(out);
  return 0;
}

}  // namespace hsc
