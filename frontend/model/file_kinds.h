// Space by kind of file over the whole held tree: files counted under their
// extension. Files the scan holds only inside a group of smaller files have
// no name here, so they are counted as grouped, never guessed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/model/held_tree.h"

namespace hsc::app {

struct KindTotal {
  std::string extension;  // lower case, without the dot; "" for none
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

struct FileKinds {
  std::vector<KindTotal> kinds;  // the most bytes first (ties: by extension)
  std::uint64_t other_kinds = 0, other_bytes = 0, other_files = 0;  // beyond the kinds listed
  std::uint64_t grouped_bytes = 0, grouped_files = 0;
  std::uint64_t total = 0;  // bytes of all files, grouped ones included
};

// The extension `name` is counted under: the text after its last dot, in
// lower case (ASCII letters), when that dot is neither the first character
// nor the last and the text is at most 12 bytes without a space; otherwise "".
std::string extension_of(std::string_view name);

// Totals of every kind, the `shown` largest listed and the rest summed.
FileKinds file_kinds(const HeldTree& tree, std::size_t shown);

}  // namespace hsc::app
