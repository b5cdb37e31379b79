// "--agent entries <path>": every entry of the folder as the walk lists it,
// for a front end that keeps a model of its own. The records:
//
//   E  kind (d a folder, f a file, l a link, m another file system's root,
//      x an entry left out by an exclusion), size on disk, length, device,
//      file id, links,
//      modified (seconds since 1970), status change (nanoseconds since
//      1970), name: first the folder scanned (named by the path as given),
//      then the entries of each listed folder
//   L  folder, flags: the listing of one folder begins (0 for the folder
//      scanned; the others are numbered 1, 2, ... in the order their E
//      records were written); flags 1, or 3 when the listing is incomplete
//   P  files, bytes, the volume's used space: progress, as "scan" gives it,
//      every 300 ms and once at the end
//   W  which way the scan of a volume's root went, in words: "read the file
//      table", or "walked the folders: " and why; once, before the
//      entries of its folders, and only for a volume's root
//   D  the walk is complete; the last line
//
// A folder's L record and its E records come as one block; the blocks of
// different folders come in the order the workers listed them. The agent
// keeps no tree.
//
// An entry that an exclusion matches is listed with kind x, sizes 0, and
// not entered; it gets no folder number and is not counted in the progress.
#pragma once

#include <cstdint>
#include <string>

#include "common/exclusions.h"
#include "platform/platform.h"

namespace hsc {

struct EntryOptions {
  Exclusions exclusions;
  // The walk never enters another file system: a folder on one is listed
  // as its root (kind m) either way. Taken so that a front end can ask for
  // it in so many words.
  bool one_file_system = false;
  // For a scan of a folder inside the one the patterns were written for
  // (a part scanned again): its path below that one, names joined by '/',
  // so that paths are matched as they stand in the whole.
  std::string base;
};

std::uint32_t agent_entries(const platform::NativePath& path, const EntryOptions& options = {});

}  // namespace hsc
