/*
 * Carries out the commands on saved scans. parse_saved_args turns the words after the command into
 * a SavedArgs, and saved_command hands that to the function of its command, whose return value is
 * the exit status. A tree comes either from fresh_scan, which runs the agent over a folder, or
 * from a scan file, in the store or named by its path. Folder names pass through store_name before
 * they are scanned or looked up, so that saving, listing and comparing agree on one spelling.
 * Results go to standard output, and progress, problems and errors to standard error, so that the
 * output can be piped.
 */
#include "frontend/cli/saved_commands.h"

#include <chrono>
#include <future>
#include <memory>

#include "common/console.h"
#include "common/paths.h"
#include "common/text.h"
#include "frontend/agent_client/child_set.h"
#include "frontend/agent_client/records.h"
#include "frontend/cli/arguments.h"
#include "frontend/cli/dupes_output.h"
#include "frontend/platform/act.h"
#include "frontend/platform/store_system.h"
#include "frontend/platform/system.h"
#include "frontend/saved/fresh_scan.h"
#include "frontend/model/gzip.h"
#include "frontend/saved/scan_store.h"
#include "frontend/model/tree_lists.h"

namespace hsc::app {
namespace {

// The least time between two drawings, which holds the line to at most six or seven writes a
// second however fast counts arrive.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(150);
// Back to the first column, then erase the whole line: a shorter text drawn next leaves no tail of
// the longer one before it.
constexpr std::string_view CLEAR_LINE = "\r\x1b[2K";
constexpr int EXPORT_GZIP_LEVEL = 6;

// Gives 1, the status of a failed command, so that a command can end with `return fail(...)`.
int fail(const std::string& message) {
  write_stderr("hoardscanner-app: " + message + "\n");
  return 1;
}

// Problems are told but do not change the exit status; a command that reports them can still
// succeed.
void report(const std::vector<std::string>& problems) {
  for (const std::string& p : problems) write_stderr("hoardscanner-app: " + p + "\n");
}

// The progress line of a scan, on a terminal only.
class ScanProgressLine {
 public:
  ScanProgressLine() : on_(stderr_is_terminal()) {}
  // Erases the line only if one was drawn, so that the next message starts on an empty line and
  // redirected output gets no control codes.
  ~ScanProgressLine() {
    if (drawn_) write_stderr(CLEAR_LINE);
  }
  void update(const ScanCounts& c) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    // The first count is drawn at once: last_ holds no time until drawn_ is set, so it must not be
    // compared before.
    if (drawn_ && now - last_ < PROGRESS_EVERY) return;
    last_ = now;
    drawn_ = true;
    write_stderr(std::string(CLEAR_LINE) + "Scanning\u2026 " + format_count(c.files) + " files, " +
                 format_size(c.bytes));
  }

 private:
  bool on_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The folder as the store names it: resolved, so that every way of typing
// it finds the same scans.
std::string store_name(const std::string& folder) {
  std::string resolved = resolved_folder(folder);
  // A folder that cannot be resolved keeps the name as typed, so there is still a name to look for
  // or to show in a message.
  return resolved.empty() ? folder : resolved;
}

// Scans `folder` with the agent that sits beside this executable and gives the whole tree, or
// nothing with `error` set. The progress line is a local, so it is erased before the caller writes
// its result or its error.
std::optional<HeldTree> fresh_scan(const std::string& folder, const ScanExclusions& exclusions, std::string& error) {
  std::optional<std::string> self = executable_path();
  if (!self) {
    error = "cannot find its own executable, nor the agent beside it";
    return std::nullopt;
  }
  std::unique_ptr<ChildSet> children = make_process_set(agent_beside(*self));
  ScanProgressLine progress;
  return scan_with_agent(*children, folder, exclusions,
                         [&](const ScanCounts& c, std::uint64_t) { progress.update(c); }, error);
}

std::optional<ScanStore> open_store(std::string& error) {
  std::optional<std::string> folder = scans_folder(error);
  if (!folder) return std::nullopt;
  return ScanStore(*folder);
}

// Scans a folder and stores the tree. The store is opened before the scan, so that a store that
// cannot be had fails at once and not after a long walk.
int save_command(const SavedArgs& args) {
  const std::string& folder = args.operands[0];
  if (!common::is_folder(folder)) return fail(folder + " is not a folder");
  std::string error;
  std::optional<ScanStore> store = open_store(error);
  if (!store) return fail(error);
  std::string name = store_name(folder);
  // Taken before the scan, so the saved time is when the walk began, not when it ended.
  std::int64_t started = now_ms();
  std::optional<HeldTree> tree = fresh_scan(name, args.exclusions, error);
  if (!tree) return fail(error);
  std::vector<std::string> problems;
  std::optional<std::string> saved = store->save(*tree, name, started, args.keep, error, problems);
  // Reported before the outcome is looked at, so that problems are seen whether or not the scan
  // was saved.
  report(problems);
  if (!saved) return fail(error);
  std::uint64_t left_out = excluded_entries(*tree, 0).count;
  write_stdout("saved " + store->folder() + *saved + " (" + format_size(tree->node(0).size) + " in " +
               format_count(tree->node(0).files) + " files" +
               (left_out != 0 ? ", " + format_count(left_out) + " excluded" : std::string()) + ")\n");
  return 0;
}

// Lists the saved scans, or those of one folder, as a table. It fails only when the store cannot
// be opened; an empty list is no error.
int history_command(const SavedArgs& args) {
  std::string error;
  std::optional<ScanStore> store = open_store(error);
  if (!store) return fail(error);
  std::vector<std::string> problems;
  std::vector<SavedScan> all = store->list(problems);
  report(problems);
  std::string wanted = args.operands.empty() ? std::string() : store_name(args.operands[0]);
  bool terminal = common::stdout_is_terminal();
  std::string out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const ScanFacts& f = all[i].facts;
    // Skipped scans still use up their number: a list narrowed to one folder shows each scan under
    // the same number as the full list does.
    if (!wanted.empty() && f.folder != wanted) continue;
    // The heading is added with the first row, so an empty `out` after the loop means that no scan
    // matched.
    if (out.empty()) out = "  #  time                     size        files  folder\n";
    std::string number = std::to_string(i + 1);
    std::string size = format_size(f.size), files = format_count(f.files);
    // Pads on the left to 3, 8 and 11 characters: "1.5 KB" has 6, so it gets 2 spaces. Each width
    // is compared first because the lengths are unsigned; a longer text gets no padding and pushes
    // the row to the right. Control characters in a folder's name are made visible on a terminal
    // only, and a redirected list keeps the name as it is.
    out += std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number + "  " + local_time_text(f.time) +
           "  " + std::string(size.size() < 8 ? 8 - size.size() : 0, ' ') + size + "  " +
           std::string(files.size() < 11 ? 11 - files.size() : 0, ' ') + files + "  " +
           (terminal ? visible_controls(f.folder) : f.folder) +
           (f.grouped ? "  (saved by an earlier version: smaller files grouped)" : "") + "\n";
  }
  if (out.empty()) {
    write_stderr(wanted.empty() ? "hoardscanner-app: no saved scans yet\n"
                                : "hoardscanner-app: no saved scans of " + wanted + "\n");
    // The note went to standard error, so a reader of standard output gets nothing at all, with
    // status 0.
    return 0;
  }
  write_stdout(out);
  return 0;
}

int export_command(const SavedArgs& args) {
  const std::string& folder = args.operands[0];
  if (!common::is_folder(folder)) return fail(folder + " is not a folder");
  std::string name = store_name(folder), error;
  std::int64_t started = now_ms();
  std::optional<HeldTree> tree = fresh_scan(name, args.exclusions, error);
  if (!tree) return fail(error);
  // The clock is in milliseconds and the export takes seconds: 1700000000123 becomes 1700000000.
  std::string json = export_json(*tree, started / 1000, name);
  // Standard output gets the JSON unpacked; only the name of a file can ask for gzip, below.
  if (args.output.empty() || args.output == "-") {
    write_stdout(json);
    return 0;
  }
  auto [dir, file] = split_path(args.output);
  if (file.empty()) return fail("cannot write to " + args.output + ": it names a folder");
  // The ending alone decides: "scan.json.gz" is packed and "scan.json" is written as it is.
  std::string bytes = args.output.ends_with(".gz") ? gzip_bytes(json, EXPORT_GZIP_LEVEL) : std::move(json);
  if (std::error_code failed = write_file_whole(dir, file, bytes, false)) {
    return fail("cannot write " + args.output + ": " + failed.message());
  }
  return 0;
}

// One side of a comparison, loaded.
struct Side {
  std::shared_ptr<const HeldTree> tree;
  DiffSide facts;
};

// Turns one operand of diff into a tree and its facts. It is tried as a selector first, then as a
// folder, and last as the path of a scan file, so a folder whose name looks like a selector has to
// be typed another way, such as with "./" before it if that no longer looks like one. `fresh`
// matters for a folder only. On failure it gives nothing and sets `error`.
std::optional<Side> load_side(const std::string& what, bool fresh, std::optional<std::vector<SavedScan>>& listed,
                              std::string& error) {
  // Lists the store on first use and keeps the list in `listed`. The pointer it gives leads into
  // `listed`, so it holds only while the caller's variable lives and is not refilled.
  auto saved_list = [&]() -> const std::vector<SavedScan>* {
    if (!listed) {
      std::optional<ScanStore> store = open_store(error);
      if (!store) return nullptr;
      std::vector<std::string> problems;
      listed = store->list(problems);
      report(problems);
    }
    return &*listed;
  };
  // Reads one scan file; `source` is the wording that tells the reader of the diff where this side
  // came from.
  auto load = [&](const std::string& path, std::string source) -> std::optional<Side> {
    std::optional<LoadedScan> scan = load_scan_file(path, error);
    if (!scan) return std::nullopt;
    Side side;
    side.facts.facts = scan->facts;
    side.facts.source = std::move(source);
    side.tree = std::make_shared<const HeldTree>(std::move(scan->tree));
    return side;
  };
  if (looks_like_selector(what)) {
    const std::vector<SavedScan>* all = saved_list();
    if (!all) return std::nullopt;
    std::optional<SavedScan> found = select_saved(*all, what);
    if (!found) {
      error = "no saved scan is numbered or timed " + what + " (see hoardscanner-app history)";
      return std::nullopt;
    }
    return load(found->path, "saved scan " + found->name);
  }
  if (common::is_folder(what)) {
    std::string name = store_name(what);
    if (fresh) {
      // No scan file stands behind this side, so its facts are filled in by hand: the totals from
      // node 0, the time in seconds from the start of the walk.
      std::int64_t started = now_ms();
      std::optional<HeldTree> tree = fresh_scan(name, ScanExclusions{}, error);
      if (!tree) return std::nullopt;
      Side side;
      side.facts.facts.folder = name;
      side.facts.facts.time = started / 1000;
      side.facts.facts.size = tree->node(0).size;
      side.facts.facts.files = tree->node(0).files;
      side.facts.source = "a fresh scan";
      side.tree = std::make_shared<const HeldTree>(std::move(*tree));
      return side;
    }
    const std::vector<SavedScan>* all = saved_list();
    if (!all) return std::nullopt;
    std::vector<SavedScan> mine = scans_of(*all, name);
    // scans_of picks this folder's scans from the list, and its first one is compared.
    if (mine.empty()) {
      error = "no saved scan of " + name + ": make one with hoardscanner-app save";
      return std::nullopt;
    }
    return load(mine.front().path, "saved scan " + mine.front().name);
  }
  return load(what, what);
}

// Compares two scans, with the old one loaded on a second thread while this one loads the new.
int diff_command(const SavedArgs& args) {
  std::optional<std::vector<SavedScan>> listed;
  std::string error;
  const std::string &old_arg = args.operands[0], &new_arg = args.operands[1];
  // The store is listed once, here, so that the two sides can then be read
  // side by side, each on a processor of its own.
  bool needs_store = looks_like_selector(old_arg) || common::is_folder(old_arg) || looks_like_selector(new_arg) ||
                     (common::is_folder(new_arg) && !args.now);
  // True wherever load_side would ask for the list, so `listed` is filled before the second thread
  // starts and both sides then only read it. Two scan files, or a file and a folder with --now,
  // leave the store unopened.
  if (needs_store) {
    std::optional<ScanStore> store = open_store(error);
    if (!store) return fail(error);
    std::vector<std::string> problems;
    listed = store->list(problems);
    report(problems);
  }
  // The two sides run at once, so each needs an error text of its own; one shared string would be
  // written from both threads.
  std::string old_error;
  std::future<std::optional<Side>> reading =
      std::async(std::launch::async, [&] { return load_side(old_arg, false, listed, old_error); });
  std::optional<Side> newer = load_side(new_arg, args.now, listed, error);
  // Waits for the second thread before any return, as it works on this function's variables by
  // reference.
  std::optional<Side> older = reading.get();
  // With both sides failed, only the old one's error is told.
  if (!older) return fail(old_error);
  if (!newer) return fail(error);
  TreeDiff diff(older->tree, newer->tree, 0);
  if (args.json) {
    write_stdout(render_diff_json(diff, older->facts, newer->facts, args.cut));
  } else {
    write_stdout(render_diff_text(diff, older->facts, newer->facts, args.cut, common::stdout_is_terminal()));
  }
  return 0;
}

}  // namespace

// Goes through the words once, trying the options of the given command on each; a word that none
// of them takes is an unknown option. The number of operands is checked at the end, so options may
// stand before, between or after them.
std::optional<SavedArgs> parse_saved_args(const std::string& command, const std::vector<std::string>& args,
                                          std::string& error) {
  SavedArgs parsed;
  parsed.command = command;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "--" ends the options; a second one is an operand.
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" and an empty word are shorter than two characters and so count as operands, not
    // as options.
    if (options_end || a.size() < 2 || a[0] != '-') {
      parsed.operands.push_back(a);
      continue;
    }
    std::string value;
    if (command == "save" || command == "export") {
      bool matched = false;
      if (!take_exclusion_option(args, i, parsed.exclusions, matched, error)) return std::nullopt;
      if (matched) continue;
    }
    if (command == "save") {
      Seen seen = take_value(args, i, "--keep", "", "", value, error);
      if (seen == Seen::Wrong) return std::nullopt;
      if (seen == Seen::Taken) {
        std::uint64_t n = 0;
        // The upper bound also lets the value fit `unsigned` in the cast below.
        if (!parse_unsigned(value, n) || n == 0 || n > 1000000) {
          error = "--keep needs a number of scans, 1 or more, not '" + value + "'";
          return std::nullopt;
        }
        parsed.keep = static_cast<unsigned>(n);
        continue;
      }
    }
    if (command == "export") {
      Seen seen = take_value(args, i, "--output", "-o", "", value, error);
      if (seen == Seen::Wrong) return std::nullopt;
      if (seen == Seen::Taken) {
        if (value.empty()) {
          error = "-o needs a file name";
          return std::nullopt;
        }
        parsed.output = value;
        continue;
      }
    }
    if (command == "diff") {
      if (a == "--json") {
        parsed.json = true;
        continue;
      }
      if (a == "--now") {
        parsed.now = true;
        continue;
      }
      // Tries --depth, then --top. Not means that this name did not match and the next is tried;
      // Taken leaves the loop with the number stored through `target`. If both give Not, the word
      // falls through to the unknown option below.
      Seen seen = Seen::Not;
      for (auto [long_name, short_name, target] :
           {std::tuple{"--depth", "-d", &parsed.cut.depth}, std::tuple{"--top", "-n", &parsed.cut.top}}) {
        seen = take_value(args, i, long_name, short_name, "", value, error);
        if (seen == Seen::Wrong) return std::nullopt;
        if (seen == Seen::Not) continue;
        if (!parse_unsigned(value, *target)) {
          error = std::string(long_name) + " needs a number, not '" + value + "'";
          return std::nullopt;
        }
        break;
      }
      if (seen == Seen::Taken) continue;
    }
    error = "unknown option '" + a + "'";
    return std::nullopt;
  }
  // The operands allowed: none or one for history, exactly two for diff, exactly one for save and
  // export.
  std::size_t least = command == "history" ? 0 : command == "diff" ? 2 : 1;
  std::size_t most = command == "diff" ? 2 : 1;
  if (parsed.operands.size() < least) {
    error = command == "diff" ? "diff needs two scans to compare: old and new" : command + " needs a folder";
    return std::nullopt;
  }
  if (parsed.operands.size() > most) {
    // Names the first operand beyond the limit: with three for diff, the one at index 2.
    error = "'" + parsed.operands[most] + "' is one too many";
    return std::nullopt;
  }
  return parsed;
}

// Any command other than the first three runs as a diff, which reads two operands, so `args`
// should come from parse_saved_args, which has checked their number.
int saved_command(const SavedArgs& args) {
  if (args.command == "save") return save_command(args);
  if (args.command == "history") return history_command(args);
  if (args.command == "export") return export_command(args);
  return diff_command(args);
}

}  // namespace hsc::app
