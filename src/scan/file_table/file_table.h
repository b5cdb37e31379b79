// A whole NTFS volume's master file table, read in one sequential pass and
// turned into folder listings: for every folder, its entries in the order
// the folder's own index lists them. Reading a volume this way costs one
// large read per megabytes of table instead of a listing per folder.
//
// The table is trusted only when it holds together: a record whose sectors
// were not written together, a name whose folder is missing, is not a
// folder or has been reused, a folder listed twice, folders that lead
// nowhere, a file in use without a name, an extension record its base does
// not list, a data stream without its first part, an allocation larger
// than the volume, a table shorter than its bitmap or unlike its copy, or a
// table that explains far less than the volume uses all make the read fail,
// saying why, and the caller walks the folders instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "scan/file_table/byte_source.h"
#include "scan/file_table/ntfs_record.h"
#include "scan/file_table/refusal.h"

namespace hsc::file_table {

// What a file's records say of it, merged over its extension records.
struct TableFile {
  std::uint64_t data_size = 0;       // length of the unnamed data stream
  // Clusters it holds, when compressed or sparse; for a file the system
  // compressed, with the stream that holds it.
  std::uint64_t allocated_size = 0;
  std::uint32_t attributes = 0;      // file attribute bits, the folder bit included
  std::uint32_t reparse_tag = 0;     // when the reparse-point bit is set
  std::uint16_t sequence = 0;
  std::uint16_t state = 0;           // bits below; the higher ones are the reader's own
  // The reader's own: of the names the base record counts, those it has
  // not met yet while it checks them.
  std::uint16_t names_unmet = 0;
};
inline constexpr std::uint16_t FILE_IN_USE = 1;
inline constexpr std::uint16_t FILE_BASE = 2;  // a base record, not an extension
inline constexpr std::uint16_t FILE_DIRECTORY = 4;
inline constexpr std::uint16_t FILE_HAS_DATA = 8;
inline constexpr std::uint16_t FILE_HAS_INFORMATION = 16;
inline constexpr std::uint16_t FILE_HAS_REPARSE = 32;

// The tag of files the system compressed, whose data is in a stream of
// their own.
inline constexpr std::uint32_t TAG_SYSTEM_COMPRESSED = TAG_OVERLAY;

// One name in a folder: a file with several hard links has one per link.
struct TableEntry {
  std::uint32_t record = 0;
  std::uint32_t name_offset = 0;  // code units into the table's names
  std::uint16_t name_length = 0;
};

struct TableStats {
  std::uint64_t records = 0;     // records in the table
  std::uint64_t bytes_read = 0;  // bytes read from the source
  std::uint64_t held_bytes = 0;  // bytes of clusters the table's attributes hold
};

class FileTable {
 public:
  // The entries of a folder, in index order; empty for anything else.
  std::span<const TableEntry> children(std::uint32_t folder) const;
  const TableFile& file(std::uint32_t record) const { return files_[record]; }
  std::u16string_view name(const TableEntry& entry) const {
    return {name_units_.data() + entry.name_offset, entry.name_length};
  }
  std::uint32_t record_count() const { return static_cast<std::uint32_t>(files_.size()); }

 private:
  friend class TableBuilder;
  std::vector<TableFile> files_;
  std::vector<std::uint32_t> first_child_;  // per record, and one past the last
  std::vector<TableEntry> entries_;
  std::vector<char16_t> name_units_;
};

// Largest read of the table at once.
inline constexpr std::size_t TABLE_READ_SIZE = 4 * 1024 * 1024;

// A table read, or why not.
struct TableRead {
  std::optional<FileTable> table;
  TableRefusal refusal;  // when there is no table
  TableStats stats;
};

// The share of the volume's used space a table must explain to be taken:
// 7 parts in 8. Clusters in use belong to some attribute, so a sound table
// explains nearly all of it; what it does not is shown as hidden space.
inline constexpr std::uint64_t EXPLAINED_PARTS = 7, EXPLAINED_OF = 8;

// Reads and checks the whole table; no table, and why, when anything is
// unexpected. `volume_used`, when not 0, is the space the volume reports
// in use.
TableRead read_file_table(ByteSource& source, const VolumeLayout& layout, std::uint64_t volume_used = 0);

// Builds the listings from records given one after another, numbered from
// 0, for tests and the fuzz target that have no volume to read: no upper
// case table, mirror or bitmap is read, so entries are in code unit order.
// No attribute may hold more than `volume_bytes`.
TableRead file_table_from_records(std::span<std::uint8_t> records, std::uint32_t bytes_per_record,
                                  std::uint64_t volume_bytes = ~std::uint64_t{0});

}  // namespace hsc::file_table
