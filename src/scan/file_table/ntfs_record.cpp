#include "scan/file_table/ntfs_record.h"

#include <algorithm>

#include "scan/file_table/little_endian.h"

namespace hsc::file_table {
namespace {

constexpr std::uint16_t RECORD_IS_DIRECTORY = 0x0002;
constexpr std::uint16_t ATTRIBUTE_COMPRESSION_MASK = 0x00FF;
constexpr std::uint16_t ATTRIBUTE_SPARSE = 0x8000;

// Attribute types as bits, one for each type's sixteenth.
constexpr std::uint32_t type_bit(std::uint32_t type) { return std::uint32_t{1} << (type >> 4); }
// Those never named, and those the file system never holds outside the record.
constexpr std::uint32_t NEVER_NAMED = type_bit(ATTR_STANDARD_INFORMATION) | type_bit(ATTR_ATTRIBUTE_LIST) |
                                      type_bit(ATTR_FILE_NAME) | type_bit(ATTR_REPARSE_POINT);
constexpr std::uint32_t ALWAYS_RESIDENT = type_bit(ATTR_STANDARD_INFORMATION) | type_bit(ATTR_FILE_NAME) |
                                          type_bit(ATTR_OBJECT_ID) | type_bit(ATTR_VOLUME_NAME) |
                                          type_bit(ATTR_VOLUME_INFORMATION) | type_bit(ATTR_INDEX_ROOT) |
                                          type_bit(ATTR_EA_INFORMATION);

}  // namespace

void RecordFacts::clear() {
  sequence = link_count = 0;
  directory = false;
  base = 0;
  has_standard_information = false;
  attributes = 0;
  has_index = false;
  has_reparse_point = false;
  reparse_tag = 0;
  reparse_cluster = ~std::uint64_t{0};
  has_data = false;
  data_size = initialized_size = allocated_size = 0;
  data_compressed_or_sparse = false;
  has_later_data = false;
  data_segments.clear();
  has_overlay_data = has_later_overlay = overlay_expected = false;
  overlay_held = 0;
  has_later_part = false;
  held_bytes = largest_allocation = 0;
  has_attribute_list = false;
  attribute_list.clear();
  attribute_list_runs.clear();
  attribute_list_size = 0;
  has_bitmap = false;
  bitmap.clear();
  bitmap_held.runs.clear();
  bitmap_held.size = 0;
  fault = RecordFault::None;
  names.clear();
  name_units.clear();
}

namespace {

bool fault(RecordFacts& f, RecordFault why) {
  f.fault = why;
  return false;
}

bool named(std::span<const std::uint8_t> a, std::size_t offset, std::size_t length, std::u16string_view name) {
  if (length != name.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (u16(a, offset + 2 * i) != name[i]) return false;
  }
  return true;
}

}  // namespace

bool parse_record(std::span<const std::uint8_t> r, bool want_layout, RecordFacts& f) {
  f.clear();
  const RecordFault bad = RecordFault::Malformed;
  if (r.size() < 0x30) return fault(f, bad);
  f.sequence = u16(r, 0x10);
  f.link_count = u16(r, 0x12);
  std::size_t at = u16(r, 0x14);
  f.directory = (u16(r, 0x16) & RECORD_IS_DIRECTORY) != 0;
  std::size_t in_use = u32(r, 0x18);
  if (u32(r, 0x1C) != r.size() || in_use > r.size() || at < 0x28 || at >= in_use) return fault(f, bad);
  f.base = u64(r, 0x20);
  std::uint32_t fn_reparse_tag = 0;

  while (true) {
    if (in_use - at < 4) return fault(f, bad);
    std::uint32_t type = u32(r, at);
    if (type == 0xFFFFFFFF) break;
    // Attribute types are the file system's own few; any other is damage,
    // as a name or a stream whose type word changed would vanish unseen.
    if (type % 0x10 != 0 || type < ATTR_STANDARD_INFORMATION || type > LAST_ATTRIBUTE_TYPE) return fault(f, bad);
    if (in_use - at < 16) return fault(f, bad);
    std::size_t length = u32(r, at + 4);
    if (length < 16 || length % 8 != 0 || length > in_use - at) return fault(f, bad);
    auto a = r.subspan(at, length);
    at += length;
    bool non_resident = a[8] != 0;
    std::size_t name_length = a[9], name_offset = u16(a, 10);
    std::uint16_t flags = u16(a, 12);
    // The name follows the header, and the value or the runs follow the
    // name. The first part of compressed or sparse data has a longer header.
    const bool packed = (flags & (ATTRIBUTE_COMPRESSION_MASK | ATTRIBUTE_SPARSE)) != 0;
    const std::size_t header = !non_resident ? 24 : packed && length >= 24 && u64(a, 16) == 0 ? 72 : 64;
    const std::size_t name_end = name_length == 0 ? header : name_offset + 2 * name_length;
    if (name_length != 0 && (name_offset < header || name_end > length)) return fault(f, bad);
    std::span<const std::uint8_t> value;
    std::uint64_t lowest_vcn = 0, highest_vcn = 0, allocated = 0, size = 0, compressed = 0, held = 0;
    std::span<const std::uint8_t> pairs;
    bool compressed_or_sparse = false;
    if (!non_resident) {
      if (length < 24) return fault(f, bad);
      std::size_t value_length = u32(a, 16), value_offset = u16(a, 20);
      if (value_offset < name_end || value_offset > length || value_length > length - value_offset) {
        return fault(f, bad);
      }
      value = a.subspan(value_offset, value_length);
    } else {
      if (length < 64) return fault(f, bad);
      lowest_vcn = u64(a, 16);
      highest_vcn = u64(a, 24);
      std::size_t pairs_offset = u16(a, 32);
      allocated = u64(a, 40);
      size = u64(a, 48);
      compressed_or_sparse = (flags & (ATTRIBUTE_COMPRESSION_MASK | ATTRIBUTE_SPARSE)) != 0;
      if (pairs_offset > length || pairs_offset < name_end) return fault(f, bad);
      if (lowest_vcn != 0) f.has_later_part = true;
      pairs = a.subspan(pairs_offset);
      // Only the first part of an attribute gives its sizes. Compressed and
      // sparse data hold fewer clusters than their allocation, never more.
      if (lowest_vcn == 0) {
        held = allocated;
        if (compressed_or_sparse) {
          if (length < 72) return fault(f, bad);
          compressed = u64(a, 64);
          if (compressed > allocated) return fault(f, RecordFault::Allocation);
          held = compressed;
        }
        f.largest_allocation = std::max(f.largest_allocation, allocated);
        f.held_bytes = held > ~std::uint64_t{0} - f.held_bytes ? ~std::uint64_t{0} : f.held_bytes + held;
      }
    }

    // These are never named, and those the file system keeps in the
    // record are never held outside it: one that is was another attribute
    // once.
    if ((name_length != 0 && (type_bit(type) & NEVER_NAMED) != 0) ||
        (non_resident && (type_bit(type) & ALWAYS_RESIDENT) != 0)) {
      return fault(f, bad);
    }
    switch (type) {
      case ATTR_STANDARD_INFORMATION:
        if (non_resident || value.size() < 0x24 || f.has_standard_information) return fault(f, bad);
        f.has_standard_information = true;
        f.attributes = u32(value, 0x20);
        break;
      case ATTR_FILE_NAME: {
        if (non_resident || value.size() < 0x42) return fault(f, bad);
        std::size_t units = value[0x40];
        auto space = value[0x41];
        if (space > 3 || units == 0 || 0x42 + 2 * units > value.size()) return fault(f, bad);
        // The copy of the attributes that goes with a name tells which tag
        // a reparse point has when its own attribute is not resident.
        if ((u32(value, 0x38) & 0x400) != 0) fn_reparse_tag = u32(value, 0x3C);
        RecordName name;
        name.parent = u64(value, 0);
        name.space = static_cast<NameSpace>(space);
        name.offset = static_cast<std::uint32_t>(f.name_units.size());
        name.length = static_cast<std::uint16_t>(units);
        const std::size_t start = f.name_units.size();
        f.name_units.resize(start + units);
        for (std::size_t i = 0; i < units; ++i) f.name_units[start + i] = static_cast<char16_t>(u16(value, 0x42 + 2 * i));
        f.names.push_back(name);
        break;
      }
      case ATTR_DATA:
        if (name_length != 0) {
          // Named streams do not count toward the size, but for the one
          // in which the system keeps a file it compressed.
          if (!named(a, name_offset, name_length, OVERLAY_STREAM)) break;
          if (non_resident && lowest_vcn != 0) {
            f.has_later_overlay = true;
            break;
          }
          if (f.has_overlay_data) return fault(f, bad);
          f.has_overlay_data = true;
          f.overlay_held = non_resident ? held : value.size();
          break;
        }
        if (!non_resident || lowest_vcn == 0) {
          if (f.has_data) return fault(f, bad);
          f.has_data = true;
          if (!non_resident) {
            f.data_size = value.size();
            f.allocated_size = value.size();
            f.initialized_size = value.size();
          } else {
            if (size > allocated && !compressed_or_sparse) return fault(f, RecordFault::Allocation);
            f.data_size = size;
            f.initialized_size = u64(a, 56);
            f.allocated_size = held;
            f.data_compressed_or_sparse = compressed_or_sparse;
          }
        } else {
          f.has_later_data = true;
        }
        if (want_layout && non_resident) {
          if (highest_vcn < lowest_vcn && !(lowest_vcn == 0 && highest_vcn == ~std::uint64_t{0})) {
            return fault(f, bad);
          }
          DataSegment segment{lowest_vcn, highest_vcn, {}};
          if (!decode_runs(pairs, lowest_vcn, highest_vcn, segment.runs)) return fault(f, bad);
          f.data_segments.push_back(std::move(segment));
        }
        break;
      case ATTR_REPARSE_POINT:
        if (f.has_reparse_point) return fault(f, bad);
        f.has_reparse_point = true;
        if (!non_resident) {
          if (value.size() < 4) return fault(f, bad);
          f.reparse_tag = u32(value, 0);
          // A file the system compressed on its own says so, and then keeps
          // its data in a stream of its own; one backed by an image file
          // elsewhere keeps none.
          if (f.reparse_tag == TAG_OVERLAY && value.size() >= 16) {
            f.overlay_expected = u32(value, 12) == OVERLAY_PROVIDER_FILE;
          }
        } else {
          // Where the data starts, for its tag; a first run must be there.
          std::vector<Run> runs;
          if (lowest_vcn != 0 || size < 4 || !decode_runs(pairs, 0, highest_vcn, runs) || runs.empty() ||
              runs.front().sparse) {
            return fault(f, bad);
          }
          f.reparse_cluster = runs.front().lcn;
        }
        break;
      case ATTR_ATTRIBUTE_LIST:
        if (f.has_attribute_list) return fault(f, bad);
        f.has_attribute_list = true;
        if (!non_resident) {
          f.attribute_list.assign(value.begin(), value.end());
          f.attribute_list_size = value.size();
        } else {
          if (lowest_vcn != 0 || !decode_runs(pairs, 0, highest_vcn, f.attribute_list_runs)) return fault(f, bad);
          f.attribute_list_size = size;
        }
        break;
      case ATTR_INDEX_ROOT:
        if (named(a, name_offset, name_length, u"$I30")) f.has_index = true;
        break;
      case ATTR_BITMAP:
        if (!want_layout || name_length != 0) break;
        if (f.has_bitmap) return fault(f, bad);
        f.has_bitmap = true;
        if (!non_resident) {
          f.bitmap.assign(value.begin(), value.end());
        } else {
          if (lowest_vcn != 0 || !decode_runs(pairs, 0, highest_vcn, f.bitmap_held.runs)) return fault(f, bad);
          f.bitmap_held.size = size;
        }
        break;
      default:
        break;
    }
  }
  // The tag may come from a name that follows the reparse attribute.
  if (f.has_reparse_point && f.reparse_tag == 0) f.reparse_tag = fn_reparse_tag;
  // A record without an attribute list holds the whole of each attribute.
  if (f.has_later_part && f.base == 0 && !f.has_attribute_list) return fault(f, RecordFault::NoFirstPart);
  return true;
}

// Entries vary in length, so each one's own length leads to the next: one of 0x20 bytes at 0 puts
// the next at 32. The least length of 0x1A keeps the walk moving and covers the fixed fields read
// below.
bool parse_attribute_list(std::span<const std::uint8_t> list, std::vector<AttributeListEntry>& entries) {
  std::size_t at = 0;
  while (at < list.size()) {
    if (list.size() - at < 0x1A) return false;
    std::size_t length = u16(list, at + 4);
    if (length < 0x1A || length > list.size() - at) return false;
    std::size_t name_length = list[at + 6], name_offset = list[at + 7];
    if (name_length != 0 && name_offset + 2 * name_length > length) return false;
    AttributeListEntry entry;
    entry.type = u32(list, at);
    entry.named = name_length != 0;
    entry.lowest_vcn = u64(list, at + 8);
    entry.record = u64(list, at + 16);
    entries.push_back(entry);
    at += length;
  }
  return true;
}

}  // namespace hsc::file_table
