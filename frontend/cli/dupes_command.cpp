/*
 * Reads the arguments of the duplicate search and runs it. parse_dupes_args checks the form of the
 * options and how they combine; dupes_command then checks folders on disk, runs the search through
 * a set of child processes, and either lists the groups or passes the result to act_on_dupes. When
 * an action is asked for, the keep folders are resolved and the searched folder is bound before
 * the search starts, so a bad folder costs no search. Listings go to standard output, while
 * progress, errors and the summary go to standard error.
 */
#include "frontend/cli/dupes_command.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>

#include "frontend/agent_client/child_set.h"
#include "frontend/agent_client/records.h"
#include "frontend/cli/arguments.h"
#include "frontend/cli/dupes_act.h"
#include "frontend/cli/dupes_output.h"
#include "frontend/cli/usage.h"
#include "frontend/dupes/dupe_engine.h"
#include "frontend/platform/act.h"
#include "frontend/platform/system.h"
#include "frontend/platform/window_system.h"

namespace hsc::app {
namespace {

// The progress line on a terminal, redrawn at most this often.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(150);
// Returns to the first column and erases the whole line, so a shorter text leaves no remains of a
// longer one.
constexpr std::string_view CLEAR_LINE = "\r\x1b[2K";

// Redraws one status line in place and erases it on destruction. When switched off it never sets
// drawn_, so the destructor writes nothing either.
class ProgressLine {
 public:
  explicit ProgressLine(bool on) : on_(on) {}
  ~ProgressLine() {
    if (drawn_) write_stderr(CLEAR_LINE);
  }

  void update(const DupeProgress& p) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    // The first update is drawn at once, as last_ holds no real time until then. Updates that come
    // too soon are dropped, not queued, so the last count drawn can lag behind the real one.
    if (drawn_ && now - last_ < PROGRESS_EVERY) return;
    last_ = now;
    drawn_ = true;
    std::string line(CLEAR_LINE);
    if (p.stage == DupeStage::Listing) {
      line += "Listing\u2026 " + format_count(p.done) + " files";
    } else {
      line += p.stage == DupeStage::Partial ? "Comparing\u2026 " : "Comparing whole files\u2026 ";
      line += format_count(p.done) + " of " + format_count(p.total);
    }
    write_stderr(line);
  }

 private:
  bool on_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

// A size as du and ncdu take one: whole bytes, or with k, M, G or T (either
// case) for powers of 1024.
bool parse_min_size(std::string_view text, std::uint64_t& bytes, std::string& error) {
  // "10k" is split into the digits "10" and a shift of 10, giving 10 << 10 = 10240.
  std::string_view digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      case 't': case 'T': shift = 40; break;
      default: break;
    }
    if (shift != 0) digits.remove_suffix(1);
  }
  // Refuses an empty text, a lone "k", signs, spaces and longer suffixes: "10kb" ends in no known
  // letter, so nothing is removed and the check fails on it.
  bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!all_digits) {
    error = "--min-size needs a size, such as 4096, 10k or 1M, not '" + std::string(text) + "'";
    return false;
  }
  std::uint64_t number = 0;
  auto [end, e] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The last test catches sizes that fit in 64 bits before the shift but not after it. For T the
  // limit is UINT64_MAX >> 40 = 16777215, so 16777216T is refused where the shift would drop its
  // top bit.
  if (e != std::errc() || end != digits.data() + digits.size() || (shift != 0 && number > (UINT64_MAX >> shift))) {
    error = "--min-size " + std::string(text) + " is more than any file can hold";
    return false;
  }
  bytes = number << shift;
  return true;
}

}  // namespace

std::optional<DupesArgs> parse_dupes_args(const std::vector<std::string>& args, std::string& error) {
  DupesArgs parsed;
  // Handles the options that belong to this command and is called back by read_folder_arguments.
  // An argument it does not know comes back with whatever take_value reported for it, neither
  // Taken nor Wrong.
  auto own = [&](std::size_t& i, std::string& wrong) {
    const std::string& a = args[i];
    if (a == "--json") {
      parsed.json = true;
    } else if (a == "--dry-run") {
      parsed.dry_run = true;
    } else if (a == "--trash" || a == "--link" || a == "--clone" || a == "--delete") {
      DupeAction action = a == "--trash"  ? DupeAction::Trash
                          : a == "--link" ? DupeAction::Link
                          : a == "--clone" ? DupeAction::Clone
                                           : DupeAction::Delete;
      // Repeating the same action is accepted; a second, different one is an error.
      if (parsed.action && *parsed.action != action) {
        wrong = "one action only: --" + std::string(dupe_action_verb(*parsed.action)) + " and " + a;
        return Seen::Wrong;
      }
      parsed.action = action;
    } else {
      std::string value;
      Seen seen = take_value(args, i, "--keep", "",
                             "--keep needs a rule: newest, oldest, shortest-path or first-in=<folder>", value, wrong);
      if (seen == Seen::Taken) {
        std::optional<KeepRule> rule = parse_keep_rule(value, wrong);
        if (!rule) return Seen::Wrong;
        // Rules pile up in the order typed, so --keep may be given several times.
        parsed.keep.push_back(*rule);
        return Seen::Taken;
      }
      if (seen == Seen::Wrong) return seen;
      seen = take_value(args, i, "--min-size", "", "--min-size needs a size, such as 4096, 10k or 1M", value, wrong);
      if (seen == Seen::Taken && !parse_min_size(value, parsed.min_size, wrong)) return Seen::Wrong;
      return seen;
    }
    return Seen::Taken;
  };
  std::optional<std::string> folder;
  if (!read_folder_arguments(args, own, folder, parsed.exclusions, error)) return std::nullopt;
  if (!folder) {
    error = "dupes needs a folder";
    return std::nullopt;
  }
  parsed.folder = *folder;
  // Checked after all arguments are read, because the action may stand after --dry-run or --keep
  // on the command line.
  if (!parsed.action && (parsed.dry_run || !parsed.keep.empty())) {
    error = std::string(parsed.dry_run ? "--dry-run" : "--keep") +
            " goes with an action: --trash, --link, --clone or --delete";
    return std::nullopt;
  }
  return parsed;
}

int dupes_command(const DupesArgs& given) {
  // A copy, because resolve_keep_folders rewrites the first-in folders in place.
  DupesArgs args = given;
  if (args.action) {
    // Before any work: a first-in folder must be one inside the folder.
    std::string error = resolve_keep_folders(args);
    if (!error.empty()) return usage_error(error);
  }
  std::optional<std::string> self = executable_path();
  if (!self) {
    write_stderr("hoardscanner-app: cannot find its own executable, nor the agent beside it\n");
    return 1;
  }
  // With an action, the folder is held from before the search: what was
  // searched is what is acted on, reached from it.
  ScanBinding bound;
  if (args.action) {
    if (std::error_code e = bind_scan(args.folder, bound)) {
      write_stderr("hoardscanner-app: cannot open " + args.folder + ": " + e.message() + "\n");
      return 1;
    }
  }
  std::unique_ptr<ChildSet> children = make_process_set(agent_beside(*self));
  DupeOptions options;
  options.folder = args.folder;
  options.path_prefix = walk_prefix(args.folder);
  options.min_size = args.min_size;
  options.hashers = processor_count();
  // An action compares the bytes of every copy before it acts: that read,
  // not a whole digest first, decides the groups of larger files.
  options.full_digests = !args.action;
  options.exclusions = Exclusions(args.exclusions.patterns);
  if (args.exclusions.one_file_system) {
    Handle folder;
    EntryFacts facts;
    // Both calls give a true value on failure. If either fails, no device is set here and the
    // search still runs, left to report a folder it cannot open.
    if (!open_root_folder(args.folder, folder) && !handle_facts(folder, facts)) options.device = facts.device;
  }
  DupeResult result;
  {
    // The inner scope ends the progress line's life, and so erases it, before an error or a
    // summary is written to the same terminal.
    ProgressLine progress(stderr_is_terminal());
    result = find_dupes(*children, options, [&](const DupeProgress& p) { progress.update(p); });
  }
  // The child processes have no more work after the search, so the set is released before the
  // slower steps of acting or printing.
  children.reset();
  if (!result.error.empty()) {
    write_stderr("hoardscanner-app: " + result.error + "\n");
    return 1;
  }
  if (args.action) return act_on_dupes(args, result, bound);
  std::vector<ShownGroup> groups = shown_groups(result);
  // Has to run before either renderer and the summary, which read the measured groups.
  measure_on_disk(groups, result.candidates, size_on_disk);
  if (args.json) {
    render_json(groups, result.candidates, result.skipped, write_stdout);
  } else {
    render_text(groups, result.candidates, write_stdout);
  }
  // The summary goes to standard error, so with --json standard output holds the document and
  // nothing else.
  write_stderr(render_summary(groups, result));
  return 0;
}

}  // namespace hsc::app
