// NTFS records made in memory: the parser's checks against damaged and
// hostile records, and small tables whose folders do or do not hold together.
#include "scan/file_table/ntfs_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scan/file_table/file_table.h"
#include "scan/table_scan.h"

namespace hsc::file_table {
namespace {

// Two sectors of 512 bytes. The fixup count of 3 in RecordBuilder and the two rounds in sealed()
// depend on this size.
constexpr std::size_t RECORD = 1024;

// Writes the low byte first, as NTFS stores its numbers. The wider versions build on this one, and
// the caller makes sure the bytes lie inside the vector.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Builds one record attribute by attribute, then seals it with fixups.
class RecordBuilder {
 public:
  // A non-zero base makes this an extension of the record it refers to; with 0 the record stands
  // by itself. Attributes are appended from at_, which starts at 0x38 to match the offset stored
  // at 0x14.
  explicit RecordBuilder(bool directory = false, std::uint16_t sequence = 1, std::uint64_t base = 0)
      : bytes_(RECORD, 0) {
    std::memcpy(bytes_.data(), "FILE", 4);
    put16(bytes_, 0x04, 0x30);  // fixup array
    // Three entries of two bytes: the check value and one saved pair for each sector. They end at
    // 0x36, so 0x38 is the next multiple of 8 for the first attribute.
    put16(bytes_, 0x06, 3);
    put16(bytes_, 0x10, sequence);
    put16(bytes_, 0x14, 0x38);  // first attribute
    // Bit 1 marks the record as in use and bit 2 as a folder.
    put16(bytes_, 0x16, static_cast<std::uint16_t>(1 | (directory ? 2 : 0)));
    put32(bytes_, 0x1C, RECORD);
    put64(bytes_, 0x20, base);
  }
  // Appends an attribute whose value lies inside the record: a 24-byte header, the attribute's
  // name, then the value. The caller keeps the total, with the end marker, within 1024 bytes.
  RecordBuilder& resident(std::uint32_t type, const std::vector<std::uint8_t>& value, std::string_view name = {}) {
    // Rounded up to a multiple of 8. The value from information() takes 24 + 72 = 96 bytes, so the
    // attribute after it starts at 0x38 + 0x60 = 0x98, an offset the parser tests rely on.
    std::size_t length = (24 + 2 * name.size() + value.size() + 7) / 8 * 8;
    std::size_t a = at_;
    put32(bytes_, a, type);
    put32(bytes_, a + 4, static_cast<std::uint32_t>(length));
    bytes_[a + 9] = static_cast<std::uint8_t>(name.size());
    put16(bytes_, a + 10, 24);
    for (std::size_t i = 0; i < name.size(); ++i) put16(bytes_, a + 24 + 2 * i, static_cast<std::uint16_t>(name[i]));
    put32(bytes_, a + 16, static_cast<std::uint32_t>(value.size()));
    put16(bytes_, a + 20, static_cast<std::uint16_t>(24 + 2 * name.size()));
    std::copy(value.begin(), value.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(a + 24 + 2 * name.size()));
    at_ += length;
    return *this;
  }
  RecordBuilder& information(std::uint32_t attributes) {
    std::vector<std::uint8_t> v(0x48, 0);
    put32(v, 0x20, attributes);
    return resident(ATTR_STANDARD_INFORMATION, v);
  }
  RecordBuilder& name(std::uint64_t parent, std::u16string_view text, NameSpace space = NameSpace::Win32) {
    std::vector<std::uint8_t> v(0x42 + 2 * text.size(), 0);
    put64(v, 0, parent);
    // The length is a single byte counting UTF-16 units, so a text may have at most 255 of them.
    v[0x40] = static_cast<std::uint8_t>(text.size());
    v[0x41] = static_cast<std::uint8_t>(space);
    for (std::size_t i = 0; i < text.size(); ++i) put16(v, 0x42 + 2 * i, text[i]);
    return resident(ATTR_FILE_NAME, v);
  }
  // Unnamed $DATA held elsewhere: one run, or a hole when `lcn` is 0.
  RecordBuilder& data(std::uint64_t size, std::uint64_t clusters, std::uint8_t lcn, std::uint64_t compressed = 0) {
    bool packed = compressed != 0;
    std::size_t length = packed ? 80 : 72;
    // A compressed attribute has one more 8-byte field, the stored size at offset 64, which moves
    // the run list from 64 to 72. Either way 8 bytes remain for the runs.
    std::size_t a = at_, pairs = packed ? 72 : 64;
    put32(bytes_, a, ATTR_DATA);
    put32(bytes_, a + 4, static_cast<std::uint32_t>(length));
    bytes_[a + 8] = 1;
    put16(bytes_, a + 12, packed ? 0x8000 : 0);
    put64(bytes_, a + 16, 0);
    // The highest cluster number is inclusive, so 8 clusters are stored as 0 to 7, and clusters
    // must be at least 1.
    put64(bytes_, a + 24, clusters - 1);
    put16(bytes_, a + 32, static_cast<std::uint16_t>(pairs));
    put64(bytes_, a + 40, clusters * 4096);
    put64(bytes_, a + 48, size);
    put64(bytes_, a + 56, size);
    if (packed) put64(bytes_, a + 64, compressed);
    // The low half of this byte gives the width of the length field, the high half that of the
    // offset; a hole has no offset. With one byte each, clusters must stay below 256 and lcn below
    // 0x80, since offsets are signed. The zero byte that ends the list is already there from the
    // zero-filled buffer.
    bytes_[a + pairs] = lcn == 0 ? 0x01 : 0x11;
    bytes_[a + pairs + 1] = static_cast<std::uint8_t>(clusters);
    if (lcn != 0) bytes_[a + pairs + 2] = lcn;
    at_ += length;
    return *this;
  }
  // The record as it lies on disk: ended, with its fixups in place.
  std::vector<std::uint8_t> sealed() const {
    std::vector<std::uint8_t> b = bytes_;
    put32(b, at_, 0xFFFFFFFF);
    // The bytes in use include the end marker and the four bytes that pad it to 8.
    put32(b, 0x18, static_cast<std::uint32_t>(at_ + 8));
    put16(b, 0x30, 0x0707);
    // The last two bytes of each sector, at 510 and 1022, move into the array at 0x32 and 0x34
    // before the check value takes their place. Saving must come first, or the real bytes would be
    // lost.
    for (std::size_t i = 1; i <= 2; ++i) {
      std::size_t end = i * 512 - 2;
      b[0x30 + 2 * i] = b[end];
      b[0x30 + 2 * i + 1] = b[end + 1];
      put16(b, end, 0x0707);
    }
    return b;
  }
  std::vector<std::uint8_t>& raw() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0x38;
};

// Packs the record number into the low 48 bits and the sequence into the top 16. The default of 1
// matches RecordBuilder's, so ref(16) fits a record 16 built without a sequence of its own.
std::uint64_t ref(std::uint64_t record, std::uint16_t sequence = 1) {
  return record | (std::uint64_t{sequence} << 48);
}

TEST(NtfsRecord, RunsAreDecodedOrRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> pairs;
    std::uint64_t lowest, highest;
    bool ok;
    std::vector<file_table::Run> runs;
  };
  // In the first row 0x21 announces one length byte and two offset bytes: 0x10 is 16 clusters at
  // 0x0100 = 256, filling 0 to 15. Offsets are signed and relative to the previous run, so 0xF0 is
  // -16 and leads from 0x1000 to 0xFF0. A hole leaves that position alone: after 5 and a hole, an
  // offset of 1 gives 6. A highest cluster of all ones stands for an attribute with no clusters.
  std::vector<Case> cases = {
      {"one run", {0x21, 0x10, 0x00, 0x01, 0x00}, 0, 15, true, {{0, 16, 256, false}}},
      {"a run back toward the start",
       {0x21, 0x08, 0x00, 0x10, 0x11, 0x04, 0xF0, 0x00}, 0, 11, true, {{0, 8, 0x1000, false}, {8, 4, 0xFF0, false}}},
      {"a hole between runs", {0x11, 0x02, 0x05, 0x01, 0x03, 0x11, 0x01, 0x01}, 0, 5, true,
       {{0, 2, 5, false}, {2, 3, 0, true}, {5, 1, 6, false}}},
      {"a later segment", {0x11, 0x04, 0x20}, 10, 13, true, {{10, 4, 0x20, false}}},
      {"an empty attribute", {0x00}, 0, ~std::uint64_t{0}, true, {}},
      {"cut off in its offset", {0x21, 0x10, 0x00}, 0, 15, false, {}},
      {"fewer clusters than the attribute has", {0x11, 0x10, 0x01}, 0, 20, false, {}},
      {"more clusters than the attribute has", {0x11, 0x10, 0x01}, 0, 3, false, {}},
      {"a length of no bytes", {0x10, 0x01}, 0, 0, false, {}},
      {"a run of no clusters", {0x11, 0x00, 0x01}, 0, 0, false, {}},
      {"a cluster before the volume", {0x11, 0x01, 0xFF}, 0, 0, false, {}},
      {"nine-byte fields", {0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<file_table::Run> runs;
    EXPECT_EQ(decode_runs(c.pairs, c.lowest, c.highest, runs), c.ok);
    // What a refused list leaves in runs is not checked.
    if (!c.ok) continue;
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].vcn, c.runs[i].vcn);
      EXPECT_EQ(runs[i].length, c.runs[i].length);
      EXPECT_EQ(runs[i].sparse, c.runs[i].sparse);
      // A hole has no place on the volume, so its lcn means nothing.
      if (!runs[i].sparse) {
        EXPECT_EQ(runs[i].lcn, c.runs[i].lcn);
      }
    }
  }
}

TEST(NtfsRecord, FixupsFindTornRecords) {
  std::vector<std::uint8_t> good = RecordBuilder().information(0x20).name(ref(5), u"a").sealed();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    RecordState state;
  };
  // Flipping one bit at 511 or 1022 breaks the match with the check value. Zeroed and freed
  // records count as unused, not torn, because a sound table may contain them. An array at 0x1FC
  // would need six bytes, up to 0x202, past the sector's end at 0x200.
  std::vector<Case> cases = {
      {"whole", [](auto&) {}, RecordState::InUse},
      {"second sector from another write", [](auto& b) { b[1022] ^= 1; }, RecordState::Torn},
      {"first sector from another write", [](auto& b) { b[511] ^= 1; }, RecordState::Torn},
      {"never written", [](auto& b) { std::fill(b.begin(), b.end(), 0); }, RecordState::Unused},
      {"not in use", [](auto& b) { b[0x16] = 0; }, RecordState::Unused},
      {"marked bad", [](auto& b) { std::memcpy(b.data(), "BAAD", 4); }, RecordState::Torn},
      {"a fixup array of the wrong size", [](auto& b) { b[0x06] = 9; }, RecordState::Torn},
      {"a fixup array past the first sector", [](auto& b) { put16(b, 0x04, 0x1FC); }, RecordState::Torn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> b = good;
    c.change(b);
    EXPECT_EQ(apply_fixups(b, 512), c.state);
  }
  // The bytes the fixups stood in for are back.
  std::vector<std::uint8_t> b = good;
  // This record ends well before byte 510, so both sector ends were zero until sealed() wrote
  // 0x0707 over them.
  ASSERT_EQ(apply_fixups(b, 512), RecordState::InUse);
  EXPECT_EQ(b[510], 0);
  EXPECT_EQ(b[1022], 0);
}

TEST(NtfsRecord, FactsOfAFile) {
  std::vector<std::uint8_t> b = RecordBuilder(false, 7)
                                    .information(0x220)
                                    .name(ref(40, 3), u"Long Name.txt", NameSpace::Win32)
                                    .name(ref(40, 3), u"LONGNA~1.TXT", NameSpace::Dos)
                                    .data(10'000'000, 8, 0, 8192)
                                    .resident(ATTR_DATA, std::vector<std::uint8_t>(300, 1), "stream")
                                    .resident(ATTR_REPARSE_POINT, {0x0C, 0x00, 0x00, 0xA0, 0, 0, 0, 0})
                                    .sealed();
  ASSERT_EQ(apply_fixups(b, 512), RecordState::InUse);
  RecordFacts f;
  ASSERT_TRUE(parse_record(b, false, f));
  EXPECT_EQ(f.sequence, 7);
  EXPECT_FALSE(f.directory);
  EXPECT_EQ(f.attributes, 0x220u);
  // The parser reports the short name as well; it is the table that leaves it out of a folder's
  // listing.
  ASSERT_EQ(f.names.size(), 2u);
  EXPECT_EQ(record_of(f.names[0].parent), 40u);
  EXPECT_EQ(sequence_of(f.names[0].parent), 3);
  // The names share one buffer of units, and each refers to its part by offset and length.
  EXPECT_EQ(std::u16string(f.name_units.data() + f.names[0].offset, f.names[0].length), u"Long Name.txt");
  EXPECT_EQ(f.names[1].space, NameSpace::Dos);
  // The unnamed stream gives the sizes; the named one counts for nothing.
  EXPECT_TRUE(f.has_data);
  EXPECT_EQ(f.data_size, 10'000'000u);
  // This is the stored size of the compressed stream, not the 8 * 4096 = 32768 bytes its clusters
  // span.
  EXPECT_EQ(f.allocated_size, 8192u);
  EXPECT_EQ(f.reparse_tag, 0xA000000Cu);
}

TEST(NtfsRecord, HostileRecordsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
  };
  // The first attribute, $STANDARD_INFORMATION, starts at 0x38; the name at 0x98.
  std::vector<Case> cases = {
      {"an attribute longer than the record", [](auto& b) { put32(b, 0x3C, 0x10000); }},
      {"an attribute of no length", [](auto& b) { put32(b, 0x3C, 0); }},
      {"a value past its attribute", [](auto& b) { put32(b, 0x38 + 16, 0x400); }},
      {"a name longer than its value", [](auto& b) { b[0x98 + 24 + 0x40] = 200; }},
      {"a name space that does not exist", [](auto& b) { b[0x98 + 24 + 0x41] = 9; }},
      {"bytes in use beyond the record", [](auto& b) { put32(b, 0x18, 4096); }},
      {"attributes starting past the bytes in use", [](auto& b) { put16(b, 0x14, 0x3F8); }},
      {"a record size that is not the table's", [](auto& b) { put32(b, 0x1C, 4096); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordBuilder builder;
    builder.information(0x20).name(ref(5), u"file");
    std::vector<std::uint8_t> b = builder.sealed();
    ASSERT_EQ(apply_fixups(b, 512), RecordState::InUse);
    // The change comes after the fixups are undone, so it is parse_record that has to refuse it
    // and not the torn-record check.
    c.change(b);
    RecordFacts f;
    EXPECT_FALSE(parse_record(b, true, f));
  }
  // Both unnamed $DATA attributes start at cluster 0, so the file would have two sizes with
  // nothing to choose between them.
  std::vector<std::uint8_t> two = RecordBuilder().information(0x20).data(10, 1, 9).data(10, 1, 9).sealed();
  ASSERT_EQ(apply_fixups(two, 512), RecordState::InUse);
  RecordFacts f;
  EXPECT_FALSE(parse_record(two, false, f));
}

// A table of records 0 to 31: the file system's own records are there but
// hold nothing this reader lists; the root is record 5.
struct SmallTable {
  std::vector<std::vector<std::uint8_t>> records = std::vector<std::vector<std::uint8_t>>(32);
  // The root is its own parent and has sequence 5, so names placed in it must use ref(5, 5).
  SmallTable() { records[RECORD_ROOT] = RecordBuilder(true, 5).information(0x16).name(ref(5, 5), u".").sealed(); }
  std::optional<FileTable> read() {
    std::vector<std::uint8_t> all;
    for (auto& r : records) {
      // A slot left empty becomes a zeroed record, which reads as unused. It still has to take up
      // its 1024 bytes, since a record's number is its position in the joined bytes.
      if (r.empty()) r.assign(RECORD, 0);
      all.insert(all.end(), r.begin(), r.end());
    }
    return file_table_from_records(all, RECORD);
  }
};

// Keeps the order in which the table gives the children, so the tests check sorting as well as
// content.
std::vector<std::u16string> names(const FileTable& t, std::uint32_t folder) {
  std::vector<std::u16string> out;
  for (const TableEntry& e : t.children(folder)) out.emplace_back(t.name(e));
  return out;
}

TEST(SmallFileTable, FoldersListTheirNames) {
  SmallTable t;
  t.records[16] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"docs").sealed();
  t.records[17] = RecordBuilder().information(0x20).name(ref(16), u"b.txt").data(5000, 2, 30).sealed();
  // Two hard links, one of them in another folder, and a short name beside a long one.
  t.records[18] = RecordBuilder()
                      .information(0x20)
                      .name(ref(16), u"a long name.txt", NameSpace::Win32)
                      .name(ref(16), u"ALONGN~1.TXT", NameSpace::Dos)
                      .name(ref(5, 5), u"link")
                      .sealed();
  // An extension record holding the sizes of record 19.
  t.records[19] = RecordBuilder().information(0x20).name(ref(16), u"C").sealed();
  // The base reference ties record 20 to 19, and the sizes it holds must turn up under file 19.
  t.records[20] = RecordBuilder(false, 1, ref(19)).data(123456, 31, 40).sealed();
  auto table = t.read();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(names(*table, RECORD_ROOT), (std::vector<std::u16string>{u"docs", u"link"}));
  // Here capitals are not folded: C (0x43) sorts before a (0x61) and b (0x62). The short name of
  // record 18 is missing, while its other hard link appears under the root.
  EXPECT_EQ(names(*table, 16), (std::vector<std::u16string>{u"C", u"a long name.txt", u"b.txt"}));
  EXPECT_EQ(table->file(19).data_size, 123456u);
  EXPECT_EQ(table->file(16).attributes, 0x10u);
}

TEST(SmallFileTable, TablesThatDoNotHoldTogetherAreRefused) {
  struct Case {
    const char* what;
    std::function<void(SmallTable&)> change;
  };
  // Each change starts from a fresh table that holds just the root, and breaks one link between
  // records.
  std::vector<Case> cases = {
      {"a name in a file", [](SmallTable& t) {
         t.records[17] = RecordBuilder().information(0x20).name(ref(16), u"x").sealed();
         t.records[16] = RecordBuilder().information(0x20).name(ref(5, 5), u"not a folder").sealed();
       }},
      {"a name in a folder whose record was reused", [](SmallTable& t) {
         // The folder now has sequence 2 while the name still refers to sequence 1, so the name
         // belonged to an earlier user of record 16.
         t.records[16] = RecordBuilder(true, 2).information(0x10).name(ref(5, 5), u"docs").sealed();
         t.records[17] = RecordBuilder().information(0x20).name(ref(16, 1), u"x").sealed();
       }},
      {"a name in a record not in use", [](SmallTable& t) {
         // Record 16 stays empty and is filled with zeros, so the name's folder does not exist.
         t.records[17] = RecordBuilder().information(0x20).name(ref(16), u"x").sealed();
       }},
      {"two folders each in the other", [](SmallTable& t) {
         // Each reference is right by itself, with an existing folder and a matching sequence.
         // Only following the parents shows that neither folder leads to the root.
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(17), u"a").sealed();
         t.records[17] = RecordBuilder(true).information(0x10).name(ref(16), u"b").sealed();
       }},
      {"a folder in itself", [](SmallTable& t) {
         // Only the root may be its own parent.
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(16), u"a").sealed();
       }},
      {"a folder in two places", [](SmallTable& t) {
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"a").sealed();
         // A file may have several names, as record 18 does in the test above, but a folder
         // reached by two paths would have its contents counted twice.
         t.records[17] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"b").name(ref(16), u"c").sealed();
       }},
      {"an extension of a record not in use", [](SmallTable& t) {
         t.records[17] = RecordBuilder(false, 1, ref(18)).data(10, 1, 9).sealed();
       }},
      {"sizes given twice", [](SmallTable& t) {
         // Record 17 already has its unnamed $DATA from cluster 0, and the extension in 18 brings
         // another.
         t.records[17] = RecordBuilder().information(0x20).name(ref(5, 5), u"x").data(10, 1, 9).sealed();
         t.records[18] = RecordBuilder(false, 1, ref(17)).data(10, 1, 9).sealed();
       }},
      {"a torn record", [](SmallTable& t) {
         t.records[17] = RecordBuilder().information(0x20).name(ref(5, 5), u"x").sealed();
         // Byte 1022 belongs to the second sector's check value, so flipping it after sealing
         // makes that sector disagree with the array.
         t.records[17][1022] ^= 0xFF;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallTable t;
    c.change(t);
    EXPECT_FALSE(t.read().has_value());
  }
  // The untouched table is readable, which shows that the refusals above come from the changes and
  // not from the setup.
  SmallTable whole;
  EXPECT_TRUE(whole.read().has_value());
}

// Files the system compressed are sized by a filter when listed, so a
// volume holding one is walked; other reparse points do not matter.
TEST(SmallFileTable, SystemCompressedFilesAreLeftToTheWalk) {
  for (std::uint32_t tag : {0xA000000Cu, 0x80000017u}) {
    SCOPED_TRACE(tag);
    SmallTable t;
    std::vector<std::uint8_t> reparse{0, 0, 0, 0, 0, 0, 0, 0};
    // Only the lowest and highest bytes are copied, because the two middle bytes of both tags are
    // zero. A tag such as 0x80001234 would need bytes 1 and 2 as well.
    reparse[0] = static_cast<std::uint8_t>(tag);
    reparse[3] = static_cast<std::uint8_t>(tag >> 24);
    t.records[16] = RecordBuilder().information(0x420).name(ref(5, 5), u"f").resident(ATTR_REPARSE_POINT, reparse).sealed();
    auto table = t.read();
    ASSERT_TRUE(table.has_value());
    // The table is read for both tags; it is this separate question that tells the caller whether
    // its sizes can stand in for the walk's.
    EXPECT_EQ(table_sizes_are_the_walks(*table), tag != 0x80000017u);
  }
}

}  // namespace
}  // namespace hsc::file_table
