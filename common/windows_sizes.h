// The space a Windows file counts for, from the facts a folder listing
// gives. A pure rule with no system calls, so every platform's tests
// exercise it; the scan and the window's live folder listing both use it.
#pragma once

#include <cstdint>
#include <optional>

namespace hsc::windows_rules {

inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t ATTRIBUTE_SPARSE_FILE = 0x200;
inline constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr std::uint32_t ATTRIBUTE_COMPRESSED = 0x800;
inline constexpr std::uint32_t ATTRIBUTE_OFFLINE = 0x1000;
inline constexpr std::uint32_t ATTRIBUTE_RECALL_ON_OPEN = 0x40000;
inline constexpr std::uint32_t ATTRIBUTE_RECALL_ON_DATA_ACCESS = 0x400000;
inline constexpr std::uint32_t TAG_NAME_SURROGATE = 0x20000000;

// Data that is not on this machine (offline, or fetched on access).
inline constexpr std::uint32_t NOT_PRESENT = ATTRIBUTE_OFFLINE | ATTRIBUTE_RECALL_ON_DATA_ACCESS;

// True when the size on disk must come from the allocation query.
bool wants_allocated_size(std::uint32_t attributes);

// The bytes an entry counts for. `allocated` is the allocation query's answer
// when it was asked for and succeeded. Data that is not present counts 0;
// sparse, compressed and recall-on-open entries count their allocation (or
// their length when the query failed), unrounded; others count their length
// rounded up to 4096, and 700 bytes or less count 0.
std::uint64_t size_on_disk(std::uint32_t attributes, std::uint64_t nominal_size,
                           std::optional<std::uint64_t> allocated);

}  // namespace hsc::windows_rules
