// NTFS records made in memory: the parser's checks against damaged and
// hostile records.
#include "scan/file_table/ntfs_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "record_builder.h"

namespace hsc::file_table {
namespace {

using namespace test;

// Each run opens with a byte whose low half counts the bytes of its length and whose high half
// counts those of its offset, both little-endian. 0x21 0x10 0x00 0x01 is thus one length byte, 16
// clusters, and two offset bytes, cluster 0x0100 = 256. An offset is signed and counts from the
// run before, so 0xF0 after a run at 0x1000 steps back 16 to 0xFF0. A zero byte or the end of the
// bytes closes the list.
TEST(NtfsRecord, RunsAreDecodedOrRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> pairs;
    std::uint64_t lowest, highest;
    bool ok;
    std::vector<file_table::Run> runs;
  };
  // The runs have to cover `lowest` to `highest` exactly: 2 + 3 + 1 clusters fill 0 to 5, while 16
  // clusters are refused both for 0 to 20 and for 0 to 3. A hole has no offset bytes and leaves
  // the base alone, so the run after it lies at 5 + 1 = 6. The later segment numbers its clusters
  // from 10, not 0. An attribute with no clusters has a highest one of -1, all bits set.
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
    // What a refused list leaves in `runs` is not laid down, so only the result is compared.
    if (!c.ok) continue;
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].vcn, c.runs[i].vcn);
      EXPECT_EQ(runs[i].length, c.runs[i].length);
      EXPECT_EQ(runs[i].sparse, c.runs[i].sparse);
      // A hole has no place on the volume, so its `lcn` carries no meaning and is not compared.
      if (!runs[i].sparse) {
        EXPECT_EQ(runs[i].lcn, c.runs[i].lcn);
      }
    }
  }
}

// Sealing writes 0x0707 into the last two bytes of both 512-byte sectors and keeps the bytes that
// stood there in the fixup array. A sector whose end disagrees with that number came from another
// write, which is how a half-written record shows.
TEST(NtfsRecord, FixupsFindTornRecords) {
  std::vector<std::uint8_t> good = RecordBuilder().information(0x20).name(ref(5), u"a").sealed();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    RecordState state;
  };
  // An all-zero record and one with its in-use flag cleared count as unused, which is no damage;
  // the others that fail are torn. The array holds the number itself and one entry for each
  // sector, so 3 is the one count that fits 1024 bytes. At 0x1FC its 6 bytes would run from 508 to
  // 514, over the end of the first sector.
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
    // Both the change and the fixups work in place, so each case needs its own copy of the sealed
    // record.
    std::vector<std::uint8_t> b = good;
    c.change(b);
    EXPECT_EQ(apply_fixups(b, 512), c.state);
  }
  // The bytes the fixups stood in for are back.
  std::vector<std::uint8_t> b = good;
  // The attributes of this short record end far before byte 510, so both sector ends were zero
  // before sealing put 0x07 there. Reading zero again shows that the saved bytes were put back,
  // not just compared.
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
                                    .resident(ATTR_DATA, std::vector<std::uint8_t>(300, 1), u"stream")
                                    .resident(ATTR_REPARSE_POINT, {0x0C, 0x00, 0x00, 0xA0, 0, 0, 0, 0})
                                    .sealed();
  // Parsing comes after the fixups, as in the other tests here: until they are undone, the last
  // two bytes of each sector are not the record's own.
  ASSERT_EQ(apply_fixups(b, 512), RecordState::InUse);
  RecordFacts f;
  ASSERT_TRUE(parse_record(b, false, f));
  EXPECT_EQ(f.sequence, 7);
  EXPECT_FALSE(f.directory);
  EXPECT_EQ(f.attributes, 0x220u);
  ASSERT_EQ(f.names.size(), 2u);
  // A reference packs the record number into its low 48 bits and the sequence into the top 16.
  // Both are checked, since a folder is the right one only if both match.
  EXPECT_EQ(record_of(f.names[0].parent), 40u);
  EXPECT_EQ(sequence_of(f.names[0].parent), 3);
  // The names of a record share one buffer of UTF-16 units; each name is an offset and a length
  // into it, counted in units and not in bytes.
  EXPECT_EQ(std::u16string(f.name_units.data() + f.names[0].offset, f.names[0].length), u"Long Name.txt");
  EXPECT_EQ(f.names[1].space, NameSpace::Dos);
  // The unnamed stream gives the sizes; the named one counts for nothing.
  EXPECT_TRUE(f.has_data);
  EXPECT_EQ(f.data_size, 10'000'000u);
  // Sparse data counts its compressed size, 8192, and not the 8 clusters (32,768 bytes) its run
  // spans.
  EXPECT_EQ(f.allocated_size, 8192u);
  // The tag is the first four bytes of the value, low byte first: 0C 00 00 A0 reads as 0xA000000C.
  EXPECT_EQ(f.reparse_tag, 0xA000000Cu);
}

// Within an attribute the length lies at +4, the value's length at +16 and the value's offset at
// +20; within a name's value the count of units is at 0x40 and the name space at 0x41. Each case
// breaks one of these, or a field of the record's header, and leaves the rest whole, so that one
// check alone has to catch it.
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
      {"an attribute of a type the file system has not", [](auto& b) { put32(b, 0x98, 0x31); }},
      {"an attribute of a type beyond the file system's", [](auto& b) { put32(b, 0x98, 0x1000); }},
      {"a value starting within its attribute's header", [](auto& b) { put16(b, 0x38 + 20, 0x10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordBuilder builder;
    builder.information(0x20).name(ref(5), u"file");
    std::vector<std::uint8_t> b = builder.sealed();
    // The fixups are undone before the damage is done, so the record still counts as whole and in
    // use, and the refusal has to come from the parser.
    ASSERT_EQ(apply_fixups(b, 512), RecordState::InUse);
    c.change(b);
    RecordFacts f;
    EXPECT_FALSE(parse_record(b, true, f));
  }
}

// Records whose every offset holds, but whose figures cannot be: each would
// change a scan's totals or lose a file's size unseen.
TEST(NtfsRecord, FiguresThatCannotBeAreRefused) {
  // `fault` tells the reasons apart, where a plain refusal would let one check stand in for
  // another.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    RecordFault fault;  // None: taken
  };
  // Four clusters are 16,384 bytes: a compressed size of 8192 fits in them, one of 2^40 does not,
  // and neither do 5 * 4096 bytes of plain data. A part starting at cluster 8 carries no sizes, so
  // the part at cluster 0 must be somewhere; an attribute list allows for it in another record,
  // and without one the record is refused, even for a named stream.
  std::vector<Case> cases = {
      {"sparse data holding less than its allocation",
       RecordBuilder().information(0x220).data(1'000'000, 4, 0, 8192).sealed(), RecordFault::None},
      {"sparse data holding more than its allocation",
       RecordBuilder().information(0x220).data(1'000'000, 4, 0, std::uint64_t{1} << 40).sealed(),
       RecordFault::Allocation},
      {"data longer than its allocation", RecordBuilder().information(0x20).data(5 * 4096, 4, 9).sealed(),
       RecordFault::Allocation},
      {"a later part of the data and no list of the rest",
       RecordBuilder().information(0x20).held(ATTR_DATA, {0, 4, 9, std::nullopt, 8}).sealed(),
       RecordFault::NoFirstPart},
      {"a later part of the data beside a list of the rest",
       RecordBuilder().information(0x20).list({{ATTR_DATA, ref(30)}}).held(ATTR_DATA, {0, 4, 9, std::nullopt, 8}).sealed(),
       RecordFault::None},
      {"a later part of a named stream and no list of the rest",
       RecordBuilder().information(0x20).held(ATTR_DATA, {0, 4, 9, std::nullopt, 8}, u"notes").sealed(),
       RecordFault::NoFirstPart},
      {"two first parts of the data", RecordBuilder().information(0x20).data(10, 1, 9).data(10, 1, 9).sealed(),
       RecordFault::Malformed},
      {"two sets of standard information", RecordBuilder().information(0x20).information(0x20).sealed(),
       RecordFault::Malformed},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(apply_fixups(c.record, 512), RecordState::InUse);
    RecordFacts f;
    // The result and `fault` have to agree: a record that is taken leaves `fault` at None.
    EXPECT_EQ(parse_record(c.record, false, f), c.fault == RecordFault::None);
    EXPECT_EQ(f.fault, c.fault);
  }
}

// A file the system compressed: its data is a hole as long as the file,
// and a stream of its own holds what is on disk; its reparse data may be
// held outside the record, where its tag is read.
TEST(NtfsRecord, FactsOfAFileTheSystemCompressed) {
  std::vector<std::uint8_t> b = RecordBuilder()
                                    .information(0x620)
                                    .name(ref(5), u"kernel.dll")
                                    .held(ATTR_DATA, {300'000, 74, 0, 0, 0})
                                    .held(ATTR_DATA, {40'000, 10, 50, std::nullopt, 0}, OVERLAY_STREAM)
                                    .held(ATTR_REPARSE_POINT, {24, 1, 70, std::nullopt, 0})
                                    .sealed();
  ASSERT_EQ(apply_fixups(b, 512), RecordState::InUse);
  RecordFacts f;
  ASSERT_TRUE(parse_record(b, false, f));
  // The length is that of the unnamed data, though its 74 clusters are a hole and its compressed
  // size is 0.
  EXPECT_EQ(f.data_size, 300'000u);
  EXPECT_EQ(f.allocated_size, 0u);
  EXPECT_TRUE(f.has_overlay_data);
  EXPECT_EQ(f.overlay_held, 10u * 4096);
  EXPECT_TRUE(f.has_reparse_point);
  // The record holds only the place of the reparse data, so the tag stays 0 and the cluster, 70,
  // is kept for whoever reads it there.
  EXPECT_EQ(f.reparse_tag, 0u);
  EXPECT_EQ(f.reparse_cluster, 70u);
  // What the record's attributes hold on disk: the stream and the reparse
  // data; the hole holds nothing.
  EXPECT_EQ(f.held_bytes, 11u * 4096);
  // This is the span of the largest attribute, holes included: 74 clusters, against the 11 held on
  // disk.
  EXPECT_EQ(f.largest_allocation, 74u * 4096);
}

}  // namespace
}  // namespace hsc::file_table
