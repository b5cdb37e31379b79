// One record of an NTFS master file table, taken apart. Records come from a
// disk that may be damaged or hostile: every offset and length is checked
// against the record before it is used, and a record that does not hold
// together is reported as such, never guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hsc::file_table {

// How the volume is laid out, from its boot sector or from the system.
struct VolumeLayout {
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t bytes_per_cluster = 0;
  std::uint32_t bytes_per_record = 0;
  std::uint64_t table_offset = 0;  // byte offset of the table's first record
  std::uint64_t volume_bytes = 0;  // the clusters of the volume, in bytes
};

// Record numbers that matter to a scan.
inline constexpr std::uint32_t RECORD_TABLE = 0;
inline constexpr std::uint32_t RECORD_MIRROR = 1;  // the copy of the table's first records
inline constexpr std::uint32_t RECORD_ROOT = 5;
inline constexpr std::uint32_t RECORD_BAD_CLUSTERS = 8;  // its stream spans the whole volume
inline constexpr std::uint32_t RECORD_UPCASE = 10;
// Records below this one are the file system's own and are never listed.
inline constexpr std::uint32_t FIRST_USER_RECORD = 16;

// A reference to a record: its number in the low 48 bits, the record's
// sequence number in the high 16.
inline constexpr std::uint32_t record_of(std::uint64_t reference) {
  std::uint64_t number = reference & 0xFFFFFFFFFFFFull;
  return number > 0xFFFFFFFEull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(number);
}
inline constexpr std::uint16_t sequence_of(std::uint64_t reference) {
  return static_cast<std::uint16_t>(reference >> 48);
}

// The layout a boot sector describes; nothing when it is not a sound NTFS
// boot sector. `sector` is the volume's first 512 bytes.
std::optional<VolumeLayout> layout_from_boot_sector(std::span<const std::uint8_t> sector);

// Whether the layout is one this reader can trust: powers of two within
// the sizes NTFS uses, and a table that starts within the volume.
bool layout_is_sound(const VolumeLayout& layout);

// A stretch of clusters of a non-resident attribute.
struct Run {
  std::uint64_t vcn = 0;     // first cluster within the attribute
  std::uint64_t length = 0;  // clusters
  std::uint64_t lcn = 0;     // first cluster on the volume; meaningless when sparse
  bool sparse = false;
};

// Decodes mapping pairs that describe clusters `lowest_vcn` to
// `highest_vcn`, appending to `runs`. False when they are malformed or do
// not cover exactly that span.
bool decode_runs(std::span<const std::uint8_t> pairs, std::uint64_t lowest_vcn, std::uint64_t highest_vcn,
                 std::vector<Run>& runs);

enum class RecordState {
  Unused,  // never written, or not in use: nothing to read
  InUse,   // fixups applied; ready to parse
  Torn,    // in use, but its sectors were not written together, or its header is unsound
};

// Checks a record's header and applies its per-sector fixups in place.
RecordState apply_fixups(std::span<std::uint8_t> record, std::uint32_t bytes_per_sector);

// One $FILE_NAME of a record.
enum class NameSpace : std::uint8_t { Posix = 0, Win32 = 1, Dos = 2, Win32AndDos = 3 };
struct RecordName {
  std::uint64_t parent = 0;  // reference to the folder that lists this name
  NameSpace space = NameSpace::Posix;
  std::uint32_t offset = 0;  // code units into `RecordFacts::name_units`
  std::uint16_t length = 0;
};

// A segment of an unnamed $DATA attribute held by this record.
struct DataSegment {
  std::uint64_t lowest_vcn = 0;
  std::uint64_t highest_vcn = 0;
  std::vector<Run> runs;  // decoded only when asked for
};

// Attribute types this reader looks at.
inline constexpr std::uint32_t ATTR_STANDARD_INFORMATION = 0x10;
inline constexpr std::uint32_t ATTR_ATTRIBUTE_LIST = 0x20;
inline constexpr std::uint32_t ATTR_FILE_NAME = 0x30;
inline constexpr std::uint32_t ATTR_OBJECT_ID = 0x40;
inline constexpr std::uint32_t ATTR_VOLUME_NAME = 0x60;
inline constexpr std::uint32_t ATTR_VOLUME_INFORMATION = 0x70;
inline constexpr std::uint32_t ATTR_DATA = 0x80;
inline constexpr std::uint32_t ATTR_INDEX_ROOT = 0x90;
inline constexpr std::uint32_t ATTR_BITMAP = 0xB0;
inline constexpr std::uint32_t ATTR_REPARSE_POINT = 0xC0;
inline constexpr std::uint32_t ATTR_EA_INFORMATION = 0xD0;
inline constexpr std::uint32_t LAST_ATTRIBUTE_TYPE = 0x100;  // types run from 0x10 to this, by 0x10

// Why a record does not hold together.
enum class RecordFault : std::uint8_t {
  None,
  Malformed,     // an offset, a length or a field that cannot be
  Allocation,    // an attribute holding more clusters than it has room for
  NoFirstPart,   // a later part of the data with no list of where the rest is
};

// A non-resident attribute held where the record says, for reading it.
struct HeldAttribute {
  std::vector<Run> runs;
  std::uint64_t size = 0;  // bytes of it that mean something
};

// What one record says of its file. A record that is an extension of
// another (`base` not 0) holds some of its base record's attributes.
struct RecordFacts {
  std::uint16_t sequence = 0;
  std::uint16_t link_count = 0;
  bool directory = false;
  std::uint64_t base = 0;  // reference to the base record; 0 for a base record

  bool has_standard_information = false;
  std::uint32_t attributes = 0;  // the file attribute bits of $STANDARD_INFORMATION

  bool has_index = false;  // the index of a folder's names

  bool has_reparse_point = false;
  std::uint32_t reparse_tag = 0;
  // Where reparse data held outside the record starts; its first bytes
  // are the tag when the names do not carry it. ~0 when resident.
  std::uint64_t reparse_cluster = ~std::uint64_t{0};

  // The first segment of the unnamed $DATA attribute, where its sizes live.
  bool has_data = false;
  std::uint64_t data_size = 0;       // the real length
  std::uint64_t initialized_size = 0;
  std::uint64_t allocated_size = 0;  // clusters held, for compressed or sparse data
  bool data_compressed_or_sparse = false;

  // A later part of unnamed $DATA (its lowest cluster is not 0), whose
  // first part must be in the base record or another extension.
  bool has_later_data = false;

  std::vector<DataSegment> data_segments;  // every segment of unnamed $DATA, when asked for

  // A later part of any attribute, which a record without a list of
  // where its attributes are may not hold.
  bool has_later_part = false;

  // The stream in which the system keeps a file it compressed itself.
  bool has_overlay_data = false;
  bool has_later_overlay = false;  // a later part of it
  bool overlay_expected = false;   // its reparse data says the stream holds it
  std::uint64_t overlay_held = 0;  // bytes it holds on disk

  // Bytes of clusters the record's attributes hold on disk: the allocation
  // of each non-resident attribute's first part, or what compressed and
  // sparse ones really hold; and the largest single one.
  std::uint64_t held_bytes = 0;
  std::uint64_t largest_allocation = 0;

  // The attribute list: resident bytes as they stand, or where the list is.
  bool has_attribute_list = false;
  std::vector<std::uint8_t> attribute_list;  // resident list
  std::vector<Run> attribute_list_runs;      // non-resident list
  std::uint64_t attribute_list_size = 0;

  // The unnamed $BITMAP, when asked for the layout: in the table's own
  // record, which of its records are in use.
  bool has_bitmap = false;
  std::vector<std::uint8_t> bitmap;  // resident bitmap
  HeldAttribute bitmap_held;         // non-resident bitmap

  RecordFault fault = RecordFault::None;  // when the record does not hold together

  std::vector<RecordName> names;
  std::vector<char16_t> name_units;

  void clear();
};

// Takes a record apart whose fixups were applied. `want_layout` also
// decodes the runs of unnamed $DATA and of $BITMAP, which only the table's
// own record and a few others need. False, with `facts.fault` saying why,
// when the record does not hold together.
bool parse_record(std::span<const std::uint8_t> record, bool want_layout, RecordFacts& facts);

// One entry of an attribute list.
struct AttributeListEntry {
  std::uint32_t type = 0;
  bool named = false;
  std::uint64_t lowest_vcn = 0;
  std::uint64_t record = 0;  // reference to the record that holds the attribute
};

// The name of the stream that holds a file the system compressed, its
// reparse tag, and the provider its reparse data names when that stream
// holds it.
inline constexpr std::u16string_view OVERLAY_STREAM = u"WofCompressedData";
inline constexpr std::uint32_t TAG_OVERLAY = 0x80000017;
inline constexpr std::uint32_t OVERLAY_PROVIDER_FILE = 2;

// Decodes an attribute list; false when it is malformed.
bool parse_attribute_list(std::span<const std::uint8_t> list, std::vector<AttributeListEntry>& entries);

}  // namespace hsc::file_table
