// Gathers a table's records one by one, then checks that they hold
// together as a whole and indexes their names into folder listings. What
// the records leave to be read elsewhere on the volume (attribute lists and
// reparse data held outside their records, the upper case table, the
// table's copy) the reader fetches in between.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scan/file_table/file_table.h"
#include "scan/file_table/ntfs_record.h"
#include "scan/file_table/refusal.h"

namespace hsc::file_table {

class TableBuilder {
 public:
  // Memory grows with the records read, never with what a damaged table
  // claims to hold. `volume_bytes` bounds every allocation.
  TableBuilder(std::uint64_t expected, std::uint64_t volume_bytes);

  // False, with the refusal set, when the record is torn or does not hold
  // together. Records come in order of their numbers.
  bool add(std::uint32_t number, std::span<std::uint8_t> record);

  // An attribute list held outside its record, to be read.
  struct OutsideList {
    std::uint32_t base;
    HeldAttribute held;
  };
  const std::vector<OutsideList>& outside_lists() const { return outside_lists_; }
  // Takes the entries of a list read for `base`; false when it is malformed.
  bool add_list(std::uint32_t base, std::span<const std::uint8_t> list);

  // Reparse data held outside its record whose tag no name gave.
  struct OutsideTag {
    std::uint64_t cluster;
    std::uint32_t owner;
  };
  std::vector<OutsideTag>& outside_tags() { return outside_tags_; }
  void set_reparse_tag(std::uint32_t owner, std::uint32_t tag);

  const std::vector<Run>& upcase_runs() const { return upcase_runs_; }
  // Bytes of clusters every attribute of the table holds, the bad cluster
  // list's span of the whole volume left out.
  std::uint64_t held_bytes() const { return held_; }

  // Checks the files as a whole and indexes their names. `upcase` orders
  // names as the folders' indexes do; empty for code unit order.
  std::optional<FileTable> finish(const std::vector<char16_t>& upcase);

  const TableRefusal& refusal() const { return refusal_; }
  // Sets the refusal; gives false, or nothing, for the caller to return.
  bool fail(Refusal reason, std::uint32_t record = NO_RECORD) {
    refusal_ = {reason, record};
    return false;
  }

 private:
  static constexpr std::uint32_t NONE = 0xFFFFFFFF;
  // The builder's own bits of `TableFile::state`, above the public ones.
  static constexpr std::uint16_t FILE_HAS_LATER_DATA = 0x100;  // a later part of its data
  static constexpr std::uint16_t FILE_NAMED = 0x200;           // some name, short or long, is the file's
  static constexpr std::uint16_t FILE_LONG_BESIDE = 0x400;     // its short name has its long one beside it
  static constexpr std::uint16_t FILE_HAS_INDEX = 0x800;       // the index of a folder's names
  static constexpr std::uint16_t FILE_MORE_NAMES = 0x1000;     // more names than its record counts
  struct Name {
    std::uint32_t child = 0;
    std::uint32_t parent = 0;
    std::uint16_t parent_sequence = 0;
    std::uint8_t length = 0;
    bool long_name = false;  // in the name space that pairs with a short name
    std::uint32_t offset = 0;
  };
  struct ShortName {
    std::uint32_t child;
    std::uint32_t parent;
  };
  struct Extension {
    std::uint32_t record;
    std::uint16_t sequence;
    std::uint32_t base;
    std::uint16_t base_sequence;
    bool has_information;
    std::uint32_t attributes;
    bool has_index;
    bool has_data;
    bool has_later_data;
    std::uint64_t data_size, allocated_size;
    bool has_reparse;
    std::uint32_t reparse_tag;
  };
  // An extension record as its base's attribute list names it.
  struct Listed {
    std::uint32_t record;
    std::uint32_t base;
    std::uint16_t sequence;
  };
  struct Overlay {
    std::uint32_t owner;
    std::uint64_t held;
  };

  bool merge(std::uint32_t owner, bool has_information, std::uint32_t attributes, bool has_data,
             std::uint64_t data_size, std::uint64_t allocated_size, bool has_reparse, std::uint32_t reparse_tag);
  bool add_names(std::uint32_t owner);
  bool check_extensions();
  bool check_files();
  bool check_names(std::uint32_t count);
  std::optional<FileTable> index(const std::vector<char16_t>& upcase);

  FileTable table_;
  RecordFacts facts_;
  std::uint64_t volume_bytes_;
  std::uint64_t held_ = 0;
  std::vector<Name> names_;  // every long name; once checked, those to list
  std::vector<std::uint32_t> parent_of_;  // each folder's own folder, once checked
  std::vector<ShortName> short_names_;
  std::vector<Extension> extensions_;
  std::vector<Listed> listed_;
  std::vector<Overlay> overlays_;
  std::vector<std::uint32_t> later_overlays_;  // files holding a later part of their overlay stream
  std::vector<std::uint32_t> overlaid_;        // files whose reparse data says the stream holds them
  std::vector<OutsideList> outside_lists_;
  std::vector<OutsideTag> outside_tags_;
  std::vector<AttributeListEntry> entries_;
  std::vector<Run> upcase_runs_;
  TableRefusal refusal_;
};

}  // namespace hsc::file_table
