// Space by kind of file over the whole held tree: files counted under their
// extension. Files the scan holds only inside a group of smaller files (in
// scans saved by earlier versions) have no name here, so they are counted as
// grouped, never guessed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/model/held_tree.h"
#include "frontend/model/tree_lists.h"

namespace hsc::app {

struct KindTotal {
  std::string extension;  // lower case, without the dot; "" for none
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

struct FileKinds {
  // The most bytes first (ties: by extension); the files without an
  // extension always have their row, however few.
  std::vector<KindTotal> kinds;
  std::uint64_t other_kinds = 0, other_bytes = 0, other_files = 0;  // beyond the kinds listed
  std::uint64_t grouped_bytes = 0, grouped_files = 0;
  std::uint64_t total = 0;  // bytes of all files, grouped ones included
};

// The extension `name` is counted under, in lower case (ASCII letters): the
// last part after a dot that is not a version number ("libc.so.6" and
// "libfoo.so.1.2" are ".so", "x.tar.gz" is ".gz"), when that part is at most
// 12 bytes without a space and is not the name's start (".bashrc" has
// none); otherwise "".
std::string extension_of(std::string_view name);

// Totals of every kind in `measure`, the `shown` largest listed and the rest
// summed. A further name of a file counts as a file of no bytes.
FileKinds file_kinds(const HeldTree& tree, std::size_t shown, Measure measure = Measure::Disk);

// The files of the kind `extension` below `within` (the first `limit` in
// tree order, and the count of all), to outline them.
TreeList files_of_kind(const HeldTree& tree, std::string_view extension, std::uint32_t within, std::size_t limit);

}  // namespace hsc::app
