/*
 * Turns command-line options into a ScanExclusions and that back into arguments for the agent.
 * Callers offer each argument to take_exclusion_option, which advances the index past a separate
 * value; patterns from the command line and from files collect in one list, in the order given.
 */
#include "frontend/saved/scan_exclusions.h"

#include "frontend/platform/store_system.h"

namespace hsc::app {
namespace {

// A file of patterns is a few lines; one past this is taken for a mistake.
constexpr std::size_t MAX_PATTERN_FILE = std::size_t{1} << 20;

// The value of `--name value` or `--name=value`; `taken` when args[i] is
// the option.
bool take_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name, std::string& value,
                bool& taken, std::string& error) {
  const std::string& a = args[i];
  taken = false;
  if (a == name) {
    taken = true;
    if (i + 1 == args.size()) {
      error = std::string(name) + (name == "--exclude" ? " needs a pattern" : " needs a file of patterns");
      return false;
    }
    value = args[++i];
    return true;
  }
  // The '=' must follow the name directly, so "--exclude-from=x" is not taken for "--exclude".
  if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
    taken = true;
    value = a.substr(name.size() + 1);
  }
  return true;
}

}  // namespace

void append_agent_arguments(const ScanExclusions& exclusions, std::vector<std::string>& args) {
  for (const std::string& p : exclusions.patterns) {
    args.push_back("--exclude");
    args.push_back(p);
  }
  // The base only affects how patterns match, so without patterns it is left out.
  if (!exclusions.patterns.empty() && !exclusions.base.empty()) {
    args.push_back("--base");
    args.push_back(exclusions.base);
  }
  if (exclusions.one_file_system) args.push_back("--one-file-system");
}

std::vector<std::string> patterns_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline ends at the end of the text; at then passes the size and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a '#' in the first column marks a comment: " #a" is a pattern, and its leading space is
    // kept.
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    out.push_back(std::move(line));
  }
  return out;
}

bool take_exclusion_option(const std::vector<std::string>& args, std::size_t& i, ScanExclusions& into, bool& taken,
                           std::string& error) {
  const std::string& a = args[i];
  if (a == "--one-file-system" || a == "-x") {
    taken = true;
    into.one_file_system = true;
    return true;
  }
  std::string value;
  if (!take_value(args, i, "--exclude", value, taken, error)) return false;
  if (taken) {
    // Catches both "--exclude=" and an empty separate argument.
    if (value.empty()) {
      error = "--exclude needs a pattern";
      return false;
    }
    into.patterns.push_back(value);
    return true;
  }
  if (!take_value(args, i, "--exclude-from", value, taken, error)) return false;
  // An unknown argument is no error: taken is false and i has not moved, so the caller can try its
  // other options.
  if (!taken) return true;
  if (value.empty()) {
    error = "--exclude-from needs a file of patterns";
    return false;
  }
  std::string text;
  // One byte past the maximum is asked for, since read_file cuts silently: 1048576 bytes pass,
  // while 1048577 show that the file is too long.
  if (std::error_code failed = read_file(value, text, MAX_PATTERN_FILE + 1)) {
    error = "cannot read the patterns in " + value + ": " + failed.message();
    return false;
  }
  if (text.size() > MAX_PATTERN_FILE) {
    error = "cannot read the patterns in " + value + ": it holds more than 1 MiB";
    return false;
  }
  for (std::string& p : patterns_of(text)) into.patterns.push_back(std::move(p));
  return true;
}

}  // namespace hsc::app
