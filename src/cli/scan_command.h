// "hoardscanner scan <folder> [options]".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace hsc {

struct ScanArgs {
  std::uint64_t depth = 1;
  std::uint64_t top = 20;
  bool json = false;
  std::optional<platform::NativePath> folder;
};

// Parses the arguments after "scan"; on a usage error gives nothing and sets
// `error` to the message.
std::optional<ScanArgs> parse_scan_args(std::span<const platform::NativePath> args, std::string& error);

// Runs the scan command on the arguments after "scan"; gives 0, 1 or 2.
std::uint32_t scan_command(std::span<const platform::NativePath> args);

}  // namespace hsc
