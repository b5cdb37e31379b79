// Where the file table reader gets its bytes: a volume opened whole on
// Windows, an image file in the tests, memory in the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hsc::file_table {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads exactly `size` bytes at `offset`; false when they cannot all be
  // read. Offsets and sizes the reader asks for are multiples of the
  // volume's sector size.
  virtual bool read_at(std::uint64_t offset, void* buffer, std::size_t size) = 0;
};

}  // namespace hsc::file_table
