/*
 * Picks what the program does from its first argument and returns the exit status. Each command's
 * arguments are parsed in full before the command runs, so a usage error ends the run before any
 * work starts. Whatever is not a known first word falls through to the window, which is also what
 * a call without arguments gets.
 */
#include "frontend/app.h"

#include "frontend/cli/dupes_command.h"
#include "frontend/cli/saved_commands.h"
#include "frontend/cli/usage.h"
#include "frontend/platform/system.h"
#include "frontend/window/window_command.h"

#ifndef HSC_VERSION
// Used when the build defines no version. A definition from the build must be a quoted string
// literal too, because it is joined to the literals beside it where the version is printed.
#define HSC_VERSION "0"
#endif

namespace hsc::app {

// One string made of adjacent literals, so each line needs its own \n. The options and defaults
// told here are read and applied by the parsers of the commands, and a change there has to be
// repeated here by hand.
const char* const USAGE =
    "usage: hoardscanner-app dupes <folder> [--min-size <size>] [--keep <rule>]...\n"
    "                              [--trash|--link|--clone|--delete] [--dry-run] [--json]\n"
    "                              [<exclusions>]\n"
    "       hoardscanner-app save <folder> [--keep <n>] [<exclusions>]\n"
    "       hoardscanner-app history [<folder>]\n"
    "       hoardscanner-app diff <old> <new> [-d <n>] [-n <n>] [--now] [--json]\n"
    "       hoardscanner-app export <folder> [-o <file>] [<exclusions>]\n"
    "       hoardscanner-app open <file> [--no-browser]\n"
    "       hoardscanner-app [<folder>] [--no-browser] [<exclusions>]\n"
    "       hoardscanner-app --help | --version\n"
    "\n"
    "with no command, opens the window in your browser and scans <folder>\n"
    "  --no-browser        print the window's address instead of opening it\n"
    "\n"
    "exclusions, for the window, dupes, save and export: what is left out is\n"
    "not entered, and is shown as left out\n"
    "  --exclude <pattern> leave out what matches; may be given more than once.\n"
    "                      Without '/' the pattern matches names at any depth\n"
    "                      (*.o, node_modules); with '/' the path below <folder>,\n"
    "                      from any folder down (build/cache), or from <folder>\n"
    "                      itself when it starts with '/' (/build); ending in '/'\n"
    "                      it matches folders only (tmp/). * and ? stop at '/',\n"
    "                      ** does not; [a-z] is one of a set; case counts\n"
    "  --exclude-from <file>\n"
    "                      the patterns in <file>, one a line; blank lines and\n"
    "                      lines that begin with # are skipped\n"
    "  -x, --one-file-system\n"
    "                      stay on the file system of <folder>; scans always do,\n"
    "                      and dupes also drops files on other devices\n"
    "\n"
    "dupes    lists the files under <folder> whose contents are equal, in groups\n"
    "         headed by the size of one file and apart by a blank line, the most\n"
    "         space to reclaim first\n"
    "  --min-size <size>   leave out files smaller than this: bytes, or with k, M, G\n"
    "                      or T for powers of 1024, such as 10k or 1M (default 1)\n"
    "  --json              print one JSON document instead\n"
    "  --keep <rule>       with an action, the copy kept: oldest (default), newest,\n"
    "                      shortest-path or first-in=<folder>; in order\n"
    "  --trash, --link, --clone, --delete\n"
    "                      act on the other copies, each compared byte for byte first\n"
    "  --dry-run           print the plan and change nothing\n"
    "\n"
    "save     scans <folder> and saves the scan with the earlier ones\n"
    "  --keep <n>          scans of the folder kept, the newest (default 50)\n"
    "history  lists the saved scans, the newest first, of <folder> or of all\n"
    "diff     prints what grew from <old> to <new>, each a saved scan (its number\n"
    "         in the history or its time), a folder (its latest saved scan) or\n"
    "         an exported file, with the largest changes first\n"
    "  -d, --depth <n>     levels of subfolders to show (default 1)\n"
    "  -n, --top <n>       changes shown per folder, 0 for all (default 20)\n"
    "  --now               scan <new> afresh when it is a folder\n"
    "  --json              print one JSON document instead\n"
    "export   scans <folder> and writes the scan in the export format that\n"
    "         ncdu and gdu read, to standard output or <file> (gzip when it\n"
    "         ends in .gz)\n"
    "open     shows an exported scan in the window, read-only\n";

// The order of the tests matters only at the end: the window comes last because it accepts any
// first argument, a folder or an option, that no test above has claimed.
int run_app(const std::vector<std::string>& args) {
  // With no arguments this is empty and matches no command. A match below therefore proves that
  // args[0] exists, which makes args.begin() + 1 valid in every branch.
  const std::string command = args.empty() ? std::string() : args[0];
  // Help and version are recognised only as the first argument; in "dupes --help" the option goes
  // to the parser of dupes instead.
  if (command == "-h" || command == "--help" || command == "help") {
    write_stdout(USAGE);
    return 0;
  }
  if (command == "-V" || command == "--version") {
    write_stdout("hoardscanner-app " HSC_VERSION "\n");
    return 0;
  }
  if (command == "dupes") {
    std::string error;
    // The parser gets the arguments without the command word. An empty result means they were
    // wrong and `error` says why; the value usage_error returns becomes the exit status.
    std::optional<DupesArgs> parsed = parse_dupes_args({args.begin() + 1, args.end()}, error);
    if (!parsed) return usage_error(error);
    return dupes_command(*parsed);
  }
  if (command == "save" || command == "history" || command == "diff" || command == "export") {
    std::string error;
    // One parser and one runner serve these four commands, so the command word is passed along to
    // tell them apart.
    std::optional<SavedArgs> parsed = parse_saved_args(command, {args.begin() + 1, args.end()}, error);
    if (!parsed) return usage_error(error);
    return saved_command(*parsed);
  }
  std::string error;
  if (command == "open") {
    // The window's own parser is reused here, so the file to open arrives in the field `folder`
    // and is moved to its place below.
    std::optional<WindowArgs> window = parse_window_args({args.begin() + 1, args.end()}, error);
    if (!window) return usage_error(error);
    if (window->folder.empty()) return usage_error("open needs a file");
    // The parser accepts exclusions because the window can scan with them, so they have to be
    // refused here, where no scan is made.
    if (!window->exclusions.empty()) {
      return usage_error("open shows a scan already made: it takes no --exclude, --exclude-from or --one-file-system");
    }
    window->open_file = std::move(window->folder);
    // A string that was moved from holds an unspecified value; clearing it makes sure the window
    // is given a file and no folder.
    window->folder.clear();
    return window_command(*window);
  }
  // All arguments are passed, the first included, since it was not a command. A mistyped command
  // such as "dups" thus reaches this parser as an ordinary argument, and a folder that is itself
  // named dupes has to be written as ./dupes.
  std::optional<WindowArgs> window = parse_window_args(args, error);
  if (!window) return usage_error(error);
  return window_command(*window);
}

}  // namespace hsc::app
