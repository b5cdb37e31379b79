// How a Windows folder listing entry is classified and sized, and how a path
// is shown. Pure rules with no system calls, so every platform's tests
// exercise them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/windows_sizes.h"
#include "platform/platform.h"

namespace hsc::platform::windows_rules {

using namespace hsc::windows_rules;

// Links and mount points (name-surrogate reparse points) are skipped, and so
// are folders whose data is not present locally; everything else is a file or
// a folder.
EntryType classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag);

// Removes the extended-length prefix: \\?\UNC\host\share becomes
// \\host\share, \\?\D:\x becomes D:\x. Anything else, and a path that is
// not valid text, is returned unchanged.
std::string strip_extended_prefix(std::string path);

}  // namespace hsc::platform::windows_rules
