// The damage run of the file table fuzz target: a small table that holds
// together (folders, short names, hard links, an extension record, sparse
// and compressed files, files of Windows' own kinds, a folder below the
// system's own), one field of one record changed as the input says, the
// record's fixups written again. A changed field that the reader takes must
// not change the picture where it should not:
//   - a field of the record's structure (an attribute's type, length or
//     offsets, a part's first cluster, a base reference, a name's space, an
//     attribute list's entries) leaves every listing as it was;
//   - a field that carries a figure (a size, a parent, a name, attributes)
//     changes only the entries of its own file, and of what lies below it;
//   - no entry counts more than the volume holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hsc::file_table::damage {

// Runs one damage given by `input`; aborts when the reader took for the
// truth what it should not have.
void run(std::span<const std::uint8_t> input);

}  // namespace hsc::file_table::damage
