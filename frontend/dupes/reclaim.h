// The one measure of what duplicates cost: the space on disk that removing
// every copy of a group but one gives back. The window, the command line's
// text and its JSON all count it this way, so they agree to the byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace hsc::app {

// Space on disk of a file, by path; nothing when it cannot be told.
using DiskSize = std::function<std::optional<std::uint64_t>(const std::string& path)>;

// Given each copy's space on disk (the names of one file are one copy):
// every copy's space but the largest's. So it is what keeping any one copy
// gives back at least; copies of one size give back (copies - 1) x that size.
std::uint64_t space_to_reclaim(std::span<const std::uint64_t> disks);

// A copy's space on disk as `disk_size` tells it, its size in bytes when it
// cannot tell (or when there is no `disk_size`).
std::uint64_t copy_disk(const DiskSize& disk_size, const std::string& path, std::uint64_t size);

}  // namespace hsc::app
