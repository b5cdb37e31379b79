#include "cli/usage.h"

namespace hsc {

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

const std::string_view VERSION_LINE = "hoardscanner 2.6.1\n";

}  // namespace hsc
