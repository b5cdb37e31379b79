/*
 * Works out the bytes a file counts for from its attribute bits, its length and, where
 * wants_allocated_size asks for it, its allocation.
 */
#include "common/windows_sizes.h"

namespace hsc::windows_rules {

bool wants_allocated_size(std::uint32_t attributes) {
  if ((attributes & NOT_PRESENT) != 0) return false;
  return (attributes & (ATTRIBUTE_SPARSE_FILE | ATTRIBUTE_COMPRESSED | ATTRIBUTE_RECALL_ON_OPEN)) != 0;
}

std::uint64_t size_on_disk(std::uint32_t attributes, std::uint64_t nominal_size,
                           std::optional<std::uint64_t> allocated) {
  // Absence wins over the other bits: an offline sparse file counts 0 even if an allocation is
  // given.
  if ((attributes & NOT_PRESENT) != 0) return 0;
  if (wants_allocated_size(attributes)) return allocated.value_or(nominal_size);
  if (nominal_size <= 700) return 0;
  // Adding 4095 and clearing the low 12 bits turns 701 into 4096 and 4097 into 8192.
  std::uint64_t rounded = (nominal_size + 4095) & ~std::uint64_t{4095};
  // The last 4095 bytes below 2^64 cannot round up; they keep their length.
  return rounded < nominal_size ? nominal_size : rounded;
}

}  // namespace hsc::windows_rules
