// The scan command's options over whole argument vectors (NUL separates the
// arguments): either a folder and options, or one of the usage errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/scan_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      args.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string error;
  std::optional<hsc::ScanArgs> parsed = hsc::parse_scan_args(args, error);
  if (parsed) {
    if (!parsed->folder || !error.empty()) std::abort();
    return 0;
  }
  bool known = error == "scan takes one folder" || error == "which folder? e.g. hoardscanner scan ." ||
               error.rfind("unknown option ", 0) == 0 ||
               (error.size() > 15 && error.compare(error.size() - 15, 15, " needs a number") == 0);
  if (!known) std::abort();
  return 0;
}
