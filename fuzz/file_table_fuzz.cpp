// The file table reader on records from a hostile disk: one record taken
// apart, a small table of records turned into listings and filed into a
// tree, a whole small volume read through its boot sector, or a sound table
// with one field of one record changed (file_table_damage.h says what it
// may and may not then change). Nothing may read out of bounds, loop for
// ever or break the tree's totals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan/file_table/file_table.h"
#include "scan/file_table/ntfs_record.h"
#include "file_table_damage.h"
#include "scan/table_scan.h"

namespace {

using namespace hsc::file_table;

class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    std::memcpy(buffer, data_ + offset, size);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

void file_into_tree(const FileTable& table) {
  hsc::SharedTree shared("X:\\", "X:\\");
  hsc::ScanProgress progress;
  hsc::file_table_into_tree(table, shared, progress, hsc::ScanParams{4096});
  if (progress.files.load() != shared.tree.node(shared.tree.root()).files) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0] % 4;
  ++data;
  --size;
  if (mode == 0) {
    std::vector<std::uint8_t> record(1024, 0);
    std::memcpy(record.data(), data, size < record.size() ? size : record.size());
    RecordFacts facts;
    if (apply_fixups(record, 512) == RecordState::InUse && parse_record(record, true, facts)) {
      for (const RecordName& n : facts.names) {
        if (n.offset + std::size_t{n.length} > facts.name_units.size()) std::abort();
      }
      std::vector<AttributeListEntry> entries;
      parse_attribute_list(facts.attribute_list, entries);
    }
    std::vector<Run> runs;
    decode_runs(std::span<const std::uint8_t>(data, size), 0, size, runs);
  } else if (mode == 1) {
    std::vector<std::uint8_t> records(data, data + (size / 1024) * 1024);
    if (auto read = file_table_from_records(records, 1024); read.table) file_into_tree(*read.table);
  } else if (mode == 3) {
    hsc::file_table::damage::run(std::span<const std::uint8_t>(data, size));
  } else {
    MemorySource source(data, size);
    if (size < 512) return 0;
    auto layout = layout_from_boot_sector(std::span<const std::uint8_t>(data, 512));
    if (!layout) return 0;
    if (auto read = read_file_table(source, *layout); read.table) file_into_tree(*read.table);
  }
  return 0;
}
