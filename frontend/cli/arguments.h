// How hoardscanner-app's commands read their arguments: an option's value
// written in any of its forms, and the loop of a command that takes one
// folder, the options that leave things out of a scan and options of its
// own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/saved/scan_exclusions.h"

namespace hsc::app {

// What became of an argument offered to an option.
enum class Seen {
  Not,    // another argument
  Taken,  // this option, read
  Wrong,  // this option, wrongly written: `error` says how
};

// The value of the option `long_name` at args[i], written "--name value" or
// "--name=value", and with a `short_name` "-n value" or "-nvalue"; `i` then
// stands on the last argument taken. With no value after it, Wrong, and
// `error` is `missing` (or "<the option as written> needs a value").
Seen take_value(const std::vector<std::string>& args, std::size_t& i, std::string_view long_name,
                std::string_view short_name, std::string_view missing, std::string& value, std::string& error);

// A command's own options: offered the option at args[i], it may move `i`
// on over a value; it sets the error where it says Wrong.
using OwnOption = std::function<Seen(std::size_t& i, std::string& error)>;

// Reads the arguments of a command that takes at most one folder: "--" ends
// the options; the exclusion options fill `exclusions`; every other option
// (an argument of two characters or more that begins with "-") is offered
// to `own`. An option that none knows and a second folder are usage
// errors: false, with `error` set. `folder` is nothing when none was given.
bool read_folder_arguments(const std::vector<std::string>& args, const OwnOption& own, std::optional<std::string>& folder,
                           ScanExclusions& exclusions, std::string& error);

}  // namespace hsc::app
