/*
 * Helpers for walking an argument list by index: whoever takes a value moves the index onto it,
 * and the loop's own step then passes it.
 */
#include "frontend/cli/arguments.h"

namespace hsc::app {

Seen take_value(const std::vector<std::string>& args, std::size_t& i, std::string_view long_name,
                std::string_view short_name, std::string_view missing, std::string& value, std::string& error) {
  const std::string& a = args[i];
  if (a == long_name || (!short_name.empty() && a == short_name)) {
    if (i + 1 == args.size()) {
      error = missing.empty() ? a + " needs a value" : std::string(missing);
      return Seen::Wrong;
    }
    value = args[++i];
    return Seen::Taken;
  }
  // The '=' must follow the name directly, so "--keeper" is not taken for "--keep"; "--keep="
  // gives an empty value.
  if (a.size() > long_name.size() && a.starts_with(long_name) && a[long_name.size()] == '=') {
    value = a.substr(long_name.size() + 1);
    return Seen::Taken;
  }
  // Everything after the two characters is the value: "-d3" gives "3", and "-d=3" gives "=3".
  if (short_name.size() == 2 && a.size() > 2 && a.starts_with(short_name)) {
    value = a.substr(2);
    return Seen::Taken;
  }
  return Seen::Not;
}

bool read_folder_arguments(const std::vector<std::string>& args, const OwnOption& own, std::optional<std::string>& folder,
                           ScanExclusions& exclusions, std::string& error) {
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end) {
      bool taken = false;
      // Exclusion options are tried before `own`, which is never offered one they took.
      if (!take_exclusion_option(args, i, exclusions, taken, error)) return false;
      if (taken) continue;
      if (a == "--") {
        options_end = true;
        continue;
      }
      // A lone "-" is not an option and counts as the folder.
      if (a.size() > 1 && a[0] == '-') {
        Seen seen = own(i, error);
        if (seen == Seen::Wrong) return false;
        if (seen == Seen::Taken) continue;
        error = "unknown option '" + a + "'";
        return false;
      }
    }
    // Tests whether a folder was given, not its text, so even an empty argument uses up the one
    // place.
    if (folder) {
      error = "one folder only: '" + a + "' is one too many";
      return false;
    }
    folder = a;
  }
  return true;
}

}  // namespace hsc::app
