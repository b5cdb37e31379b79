// Where a table lies on its volume, from its own record: the map of its
// clusters (its attribute list naming the records that hold the rest of a
// fragmented map), how many records it has, and how many its bitmap has in
// use. Also the reads of attributes held outside their records that the
// rest of the reader shares.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/file_table/byte_source.h"
#include "scan/file_table/file_table.h"
#include "scan/file_table/ntfs_record.h"
#include "scan/file_table/refusal.h"

namespace hsc::file_table {

struct TableMap {
  std::vector<Run> runs;    // the table's clusters from its first on
  std::uint64_t count = 0;  // records in the table
};

// Reads the table's own record and what it leads to; false, with `refusal`
// set, when they do not hold together: when the copy of the table's first
// records gives the table's record other sizes, or the table's bitmap has
// records in use beyond its end.
bool map_table(ByteSource& source, const VolumeLayout& layout, TableMap& map, TableStats& stats,
               TableRefusal& refusal);

// Reads the first `size` bytes of a non-resident attribute into `out`;
// false when its runs do not cover them, or a read fails. At most `limit`
// bytes are read.
bool read_held(ByteSource& source, const VolumeLayout& layout, const HeldAttribute& held, std::uint64_t limit,
               std::vector<std::uint8_t>& out, TableStats& stats);

}  // namespace hsc::file_table
