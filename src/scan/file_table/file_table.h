// A whole NTFS volume's master file table, read in one sequential pass and
// turned into folder listings: for every folder, its entries in the order
// the folder's own index lists them. Reading a volume this way costs one
// large read per megabytes of table instead of a listing per folder.
//
// The table is trusted only when it holds together: a record whose sectors
// were not written together, a name whose folder is missing, is not a
// folder or has been reused, a folder listed twice, or folders that lead
// nowhere all make the read fail, and the caller walks the folders instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "scan/file_table/byte_source.h"
#include "scan/file_table/ntfs_record.h"

namespace hsc::file_table {

// What a file's records say of it, merged over its extension records.
struct TableFile {
  std::uint64_t data_size = 0;       // length of the unnamed data stream
  std::uint64_t allocated_size = 0;  // clusters it holds, when compressed or sparse
  std::uint32_t attributes = 0;      // file attribute bits, the folder bit included
  std::uint32_t reparse_tag = 0;     // when the reparse-point bit is set
  std::uint16_t sequence = 0;
  std::uint8_t state = 0;            // bits below
};
inline constexpr std::uint8_t FILE_IN_USE = 1;
inline constexpr std::uint8_t FILE_BASE = 2;  // a base record, not an extension
inline constexpr std::uint8_t FILE_DIRECTORY = 4;
inline constexpr std::uint8_t FILE_HAS_DATA = 8;
inline constexpr std::uint8_t FILE_HAS_INFORMATION = 16;
inline constexpr std::uint8_t FILE_HAS_REPARSE = 32;

// One name in a folder: a file with several hard links has one per link.
struct TableEntry {
  std::uint32_t record = 0;
  std::uint32_t name_offset = 0;  // code units into the table's names
  std::uint16_t name_length = 0;
};

struct TableStats {
  std::uint64_t records = 0;     // records in the table
  std::uint64_t bytes_read = 0;  // bytes read from the source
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

// Reads and checks the whole table; nothing when anything is unexpected.
std::optional<FileTable> read_file_table(ByteSource& source, const VolumeLayout& layout, TableStats* stats = nullptr);

// Builds the listings from records given one after another, numbered from
// 0, for tests and the fuzz target that have no volume to read: no upper
// case table is read, so entries are in code unit order.
std::optional<FileTable> file_table_from_records(std::span<std::uint8_t> records, std::uint32_t bytes_per_record);

}  // namespace hsc::file_table
