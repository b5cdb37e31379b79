/*
 * Holds the fixed command line texts and prints usage errors with them.
 */
#include "cli/usage.h"

#include <string>

#include "platform/platform.h"

namespace hsc {

// The defaults quoted here, 1 and 20, repeat the initial values in ScanArgs; change them together.
const std::string_view USAGE =
    "HoardScanner: see what's using your disk space.\n"
    "\n"
    "Usage:\n"
    "  hoardscanner                        open the app\n"
    "  hoardscanner <folder>               open the app and scan <folder>\n"
    "  hoardscanner scan <folder> [options]\n"
    "                                      scan <folder> and print the largest items;\n"
    "                                      the open app answers when it has scanned it\n"
    "Options for scan:\n"
    "  -d, --depth <n>   levels of subfolders to show (default 1)\n"
    "  -n, --top <n>     largest items shown per folder, 0 for all (default 20)\n"
    "      --json        print JSON instead (the same items, as a tree)\n"
    "      --fresh       scan again, even when the open app has the folder\n"
    "\n"
    "  hoardscanner --version\n"
    "  hoardscanner --help\n";

// HSC_VERSION has to expand to a string literal, since it is joined to its neighbours at compile
// time.
const std::string_view VERSION_LINE = "hoardscanner " HSC_VERSION "\n";

void report_usage_error(std::string_view message) {
  std::string text = "hoardscanner: ";
  text.append(message);
  text.append("\n\n");
  text.append(USAGE);
  // The usage already ends in a line feed, so this one leaves a blank line after it.
  text.push_back('\n');
  platform::write_stderr(text);
}

}  // namespace hsc
