// Small tables of records made in memory: folders that do or do not hold
// together, and the reason a table is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "record_builder.h"
#include "scan/file_table/file_table.h"
#include "scan/table_scan.h"

namespace hsc::file_table {
namespace {

using namespace test;

// A table of records 0 to 31: the file system's own records are there but
// hold nothing this reader lists; the root is record 5.
struct SmallTable {
  // The index is the record's number. A slot left empty becomes a record not in use when the table
  // is read.
  std::vector<std::vector<std::uint8_t>> records = std::vector<std::vector<std::uint8_t>>(32);
  // The root carries sequence 5, so names in it must refer to ref(5, 5); the default sequence of 1
  // would point to a reused folder. It lies in itself and has no index here, and is taken so,
  // while either would have another folder refused.
  SmallTable() { records[RECORD_ROOT] = RecordBuilder(true, 5).information(0x16).name(ref(5, 5), u".").sealed(); }
  TableRead read() {
    std::vector<std::uint8_t> all;
    // Records are laid end to end, so record n starts at n * 1024. An empty slot must be filled
    // out with zeros, or every record after it would move to a lower number.
    for (auto& r : records) {
      if (r.empty()) r.assign(RECORD, 0);
      all.insert(all.end(), r.begin(), r.end());
    }
    // The records go in sealed, as they lie on disk, so this path undoes the fixups as well as
    // parsing and joining the records.
    return file_table_from_records(all, RECORD);
  }
};

// The names keep the order the table gives them in; nothing is sorted here, so comparing the
// result checks the order too.
std::vector<std::u16string> names(const FileTable& t, std::uint32_t folder) {
  std::vector<std::u16string> out;
  for (const TableEntry& e : t.children(folder)) out.emplace_back(t.name(e));
  return out;
}

TEST(SmallFileTable, FoldersListTheirNames) {
  SmallTable t;
  t.records[16] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"docs").index().sealed();
  t.records[17] = RecordBuilder().information(0x20).name(ref(16), u"b.txt").data(5000, 2, 30).sealed();
  // Two hard links, one of them in another folder, and a short name beside a long one.
  t.records[18] = RecordBuilder()
                      .information(0x20)
                      .name(ref(16), u"a long name.txt", NameSpace::Win32)
                      .name(ref(16), u"ALONGN~1.TXT", NameSpace::Dos)
                      .name(ref(5, 5), u"link")
                      .resident(ATTR_DATA, {})
                      .sealed();
  // An extension record holding the sizes of record 19, which lists it.
  t.records[19] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(20)}}).name(ref(16), u"C").sealed();
  // The tie runs both ways: this record names 19 as its base, and the list in 19 names this one.
  // Either half alone gets the table refused, as the cases of StrayExtension show.
  t.records[20] = RecordBuilder(false, 1, ref(19)).data(123456, 31, 40).sealed();
  auto read = t.read();
  ASSERT_TRUE(read.table.has_value());
  const FileTable& table = *read.table;
  // The root does not list itself, though its own name "." gives it as its parent.
  EXPECT_EQ(names(table, RECORD_ROOT), (std::vector<std::u16string>{u"docs", u"link"}));
  // The order is by code unit, not by record or by letters with case set aside: 'C' (0x43) comes
  // before 'a' (0x61). The short name is left out, as its long name stands in the same folder.
  EXPECT_EQ(names(table, 16), (std::vector<std::u16string>{u"C", u"a long name.txt", u"b.txt"}));
  // The size comes from record 20 but is found under 19, the number of the file it belongs to.
  EXPECT_EQ(table.file(19).data_size, 123456u);
  EXPECT_EQ(table.file(16).attributes, 0x10u);
  // What the attributes hold on disk: 2 clusters and 31.
  EXPECT_EQ(read.stats.held_bytes, 33u * 4096);
}

// Each case puts its records beside a sound root and gives the reason and the record the refusal
// must name. Often that is not the record that was changed: a name whose folder is wrong is
// reported at the file that has the name.
TEST(SmallFileTable, TablesThatDoNotHoldTogetherAreRefused) {
  struct Case {
    const char* what;
    std::function<void(SmallTable&)> change;
    Refusal reason;
    std::uint32_t record;
  };
  // The empty data held in the record matters: a file without any data stream is refused for that,
  // which would hide the reason a case is after.
  auto file = [](std::uint64_t parent, std::u16string_view name) {
    return RecordBuilder().information(0x20).name(parent, name).resident(ATTR_DATA, {}).sealed();
  };
  std::vector<Case> cases = {
      {"a name in a file", [&](SmallTable& t) {
         t.records[17] = file(ref(16), u"x");
         t.records[16] = file(ref(5, 5), u"not a folder");
       }, Refusal::MissingFolder, 17},
      {"a name in a folder whose record was reused", [&](SmallTable& t) {
         // The folder now has sequence 2 while the name still refers to sequence 1, so the name
         // belonged to whatever held record 16 before.
         t.records[16] = RecordBuilder(true, 2).information(0x10).name(ref(5, 5), u"docs").index().sealed();
         t.records[17] = file(ref(16, 1), u"x");
       }, Refusal::ReusedFolder, 17},
      {"a name in a record not in use", [&](SmallTable& t) { t.records[17] = file(ref(16), u"x"); },
       Refusal::MissingFolder, 17},
      {"two folders each in the other", [](SmallTable& t) {
         // Both records are sound and each finds its parent, but going up from either goes round
         // without reaching the root. The lower number, 16, is reported.
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(17), u"a").index().sealed();
         t.records[17] = RecordBuilder(true).information(0x10).name(ref(16), u"b").index().sealed();
       }, Refusal::LeadsNowhere, 16},
      {"a folder in itself", [](SmallTable& t) {
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(16), u"a").index().sealed();
       }, Refusal::LeadsNowhere, 16},
      {"a folder in two places", [](SmallTable& t) {
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"a").index().sealed();
         // A file may have names in several folders, as hard links do. A folder may not, or its
         // contents would be reached by two ways.
         t.records[17] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"b").name(ref(16), u"c").index()
                             .sealed();
       }, Refusal::FolderTwice, 17},
      {"an extension of a record not in use", [](SmallTable& t) {
         t.records[17] = RecordBuilder(false, 1, ref(18)).data(10, 1, 9).sealed();
       }, Refusal::ExtensionOfNothing, 17},
      {"sizes given twice", [](SmallTable& t) {
         // The list makes record 18 a rightful part of this file, so the refusal comes from both
         // records holding the data from cluster 0 on. The second giver, 18, is the one reported.
         t.records[17] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(18)}}).name(ref(5, 5), u"x")
                             .data(10, 1, 9).sealed();
         t.records[18] = RecordBuilder(false, 1, ref(17)).data(10, 1, 9).sealed();
       }, Refusal::GivenTwice, 18},
      {"a torn record", [&](SmallTable& t) {
         t.records[17] = file(ref(5, 5), u"x");
         // The flip comes after sealing and hits the last two bytes of the second sector, so they
         // no longer match the record's fixup number.
         t.records[17][1022] ^= 0xFF;
       }, Refusal::Torn, 17},
      {"a file in use with no name", [](SmallTable& t) {
         t.records[17] = RecordBuilder().information(0x20).data(5000, 2, 30).sealed();
       }, Refusal::NoName, 17},
      {"a short name whose long name is gone", [](SmallTable& t) {
         t.records[17] = RecordBuilder().information(0x20).name(ref(5, 5), u"LONGNA~1.TXT", NameSpace::Dos).sealed();
       }, Refusal::LoneShortName, 17},
      {"a short name whose long name is in another folder", [](SmallTable& t) {
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"docs").index().sealed();
         // A short name is paired with a long one folder by folder: the long name in record 16
         // does not answer for the short one in the root.
         t.records[17] = RecordBuilder().information(0x20).name(ref(16), u"Long Name.txt")
                             .name(ref(5, 5), u"LONGNA~1.TXT", NameSpace::Dos).sealed();
       }, Refusal::LoneShortName, 17},
      {"an extension record its base does not list", [](SmallTable& t) {
         t.records[17] = RecordBuilder().information(0x20).name(ref(5, 5), u"x").sealed();
         t.records[18] = RecordBuilder(false, 1, ref(17)).name(ref(5, 5), u"$MFT").sealed();
       }, Refusal::StrayExtension, 18},
      {"an extension record listed by another base", [](SmallTable& t) {
         // Records 19 and 20 both name 18 as their base, but 18 lists only 20. That 17 lists 19
         // does not help, since 17 is not the base 19 names.
         t.records[17] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(19)}}).name(ref(5, 5), u"x").sealed();
         t.records[18] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(20)}}).name(ref(5, 5), u"y").sealed();
         t.records[19] = RecordBuilder(false, 1, ref(18)).data(10, 1, 9).sealed();
         t.records[20] = RecordBuilder(false, 1, ref(18)).data(10, 1, 9).sealed();
       }, Refusal::StrayExtension, 19},
      {"a listed extension record that is not one", [](SmallTable& t) {
         // Slot 18 stays empty, so the list points to a record not in use. The listed record is
         // reported, not the one with the list.
         t.records[17] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(18)}}).name(ref(5, 5), u"x").sealed();
       }, Refusal::StrayExtension, 18},
      {"a listed extension record since reused", [](SmallTable& t) {
         // The list refers to sequence 1 and the record has 2. Its base is right, so the sequence
         // alone gives it away.
         t.records[17] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(18, 1)}}).name(ref(5, 5), u"x").sealed();
         t.records[18] = RecordBuilder(false, 2, ref(17)).data(10, 1, 9).sealed();
       }, Refusal::StrayExtension, 18},
      {"a file that counts more names than it has", [](SmallTable& t) {
         // `links` has to follow `name`, which adds one to the count: here the count goes to 1 and
         // is then set to 2, with one name to show for it.
         t.records[17] = RecordBuilder().information(0x20).name(ref(5, 5), u"x").links(2).resident(ATTR_DATA, {})
                             .sealed();
       }, Refusal::LinkCount, 17},
      {"a reparse point without its data", [](SmallTable& t) {
         // 0x400 in the attributes marks a reparse point, and the mark and the data must come
         // together. This case has the mark alone, the next the data alone.
         t.records[17] = RecordBuilder().information(0x420).name(ref(5, 5), u"x").resident(ATTR_DATA, {}).sealed();
       }, Refusal::ReparseMismatch, 17},
      {"reparse data on a file that is no reparse point", [](SmallTable& t) {
         t.records[17] = RecordBuilder().information(0x20).name(ref(5, 5), u"x").resident(ATTR_DATA, {})
                             .reparse(0xA000000C).sealed();
       }, Refusal::ReparseMismatch, 17},
      {"a file the system compressed into a stream it does not have", [](SmallTable& t) {
         // The reparse data says that the contents are in a stream of the file's own, and there is
         // none. Taking the file would count it as nothing on disk, since its unnamed data is a
         // hole.
         t.records[17] = RecordBuilder().information(0x620).name(ref(5, 5), u"x").held(ATTR_DATA, {300'000, 74, 0, 0, 0})
                             .overlay().sealed();
       }, Refusal::NoOverlay, 17},
      {"a file with no data stream", [](SmallTable& t) {
         t.records[17] = RecordBuilder().information(0x20).name(ref(5, 5), u"x").sealed();
       }, Refusal::NoData, 17},
      {"a folder with no index", [](SmallTable& t) {
         t.records[16] = RecordBuilder(true).information(0x10).name(ref(5, 5), u"docs").sealed();
       }, Refusal::NoIndex, 16},
      {"data whose first part is nowhere", [](SmallTable& t) {
         // The list says the data is in record 18, which holds it from cluster 8 on. Only once
         // both are joined is it plain that no record has the part with the sizes, so the base,
         // 17, is reported.
         t.records[17] = RecordBuilder().information(0x20).list({{ATTR_DATA, ref(18)}}).name(ref(5, 5), u"x").sealed();
         t.records[18] = RecordBuilder(false, 1, ref(17)).held(ATTR_DATA, {0, 4, 9, std::nullopt, 8}).sealed();
       }, Refusal::NoFirstPart, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new table for each case keeps the records of one from reaching the next.
    SmallTable t;
    c.change(t);
    TableRead read = t.read();
    EXPECT_FALSE(read.table.has_value());
    EXPECT_EQ(read.refusal.reason, c.reason);
    EXPECT_EQ(read.refusal.record, c.record);
  }
  // The root alone makes a table that is taken, so the refusals above come from what the cases put
  // in.
  SmallTable whole;
  EXPECT_TRUE(whole.read().table.has_value());
}

// A file the system compressed counts what its own stream holds, as the
// system's compressed size gives it; other reparse points count their data
// as it stands, and data that is not on this machine counts nothing.
TEST(SmallFileTable, FilesOfWindowsOwnKindsAreSizedAsWindowsSays) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    std::uint64_t length, on_disk;
  };
  // 0x620 has the bits for sparse (0x200) and for a reparse point (0x400); the second case below
  // uses 0x420 to leave the sparse one out.
  constexpr std::uint32_t SPARSE_REPARSE = 0x620, OFFLINE = 0x1000, RECALL = 0x400000;
  // The builder is returned by value, so the calls chained after it work on a copy that outlives
  // this function's own `b`.
  auto named = [](RecordBuilder b) { return b.name(ref(5, 5), u"f"); };
  // The length is that of the unnamed data throughout; only the size on disk depends on the kind.
  // A stream of 40,000 bytes in 10 clusters counts 40,960, but only where the reparse data points
  // to it: on the plain file, the 2 clusters of its own data give 8192. The partly fetched file
  // spans 31 clusters and counts its compressed size, 8192.
  std::vector<Case> cases = {
      {"compressed by the system", named(RecordBuilder().information(SPARSE_REPARSE))
           .held(ATTR_DATA, {300'000, 74, 0, 0, 0})
           .held(ATTR_DATA, {40'000, 10, 50, std::nullopt, 0}, OVERLAY_STREAM)
           .overlay().sealed(), 300'000, 40'960},
      {"compressed by the system, its attributes not saying sparse", named(RecordBuilder().information(0x420))
           .held(ATTR_DATA, {300'000, 74, 0, 0, 0})
           .held(ATTR_DATA, {40'000, 10, 50, std::nullopt, 0}, OVERLAY_STREAM)
           .overlay().sealed(), 300'000, 40'960},
      {"compressed by the system into an image file elsewhere", named(RecordBuilder().information(SPARSE_REPARSE))
           .held(ATTR_DATA, {300'000, 74, 0, 0, 0}).overlay(1).sealed(), 300'000, 0},
      {"a stream of that name on a file of no such tag", named(RecordBuilder().information(0x20))
           .data(5000, 2, 30).held(ATTR_DATA, {40'000, 10, 50, std::nullopt, 0}, OVERLAY_STREAM).sealed(),
       5000, 8192},
      {"deduplicated: a hole, the data in a store elsewhere", named(RecordBuilder().information(SPARSE_REPARSE))
           .held(ATTR_DATA, {500'000, 123, 0, 0, 0}).reparse(0x80000013).sealed(), 500'000, 0},
      {"a cloud placeholder, not on this machine", named(RecordBuilder().information(SPARSE_REPARSE | OFFLINE))
           .held(ATTR_DATA, {123'456, 31, 0, 0, 0}).reparse(0x9000001A).sealed(), 123'456, 0},
      {"a cloud placeholder fetched on access", named(RecordBuilder().information(SPARSE_REPARSE | RECALL))
           .held(ATTR_DATA, {123'456, 31, 0, 0, 0}).reparse(0x9000701A).sealed(), 123'456, 0},
      {"a cloud file partly on this machine", named(RecordBuilder().information(SPARSE_REPARSE))
           .held(ATTR_DATA, {123'456, 31, 40, 8192, 0}).reparse(0x9000001A).sealed(), 123'456, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallTable t;
    t.records[16] = c.record;
    TableRead read = t.read();
    // A refusal ends the test here with its reason in words, before the table that is not there is
    // used.
    ASSERT_TRUE(read.table.has_value()) << refusal_text(read.refusal.reason);
    ASSERT_EQ(read.table->children(RECORD_ROOT).size(), 1u);
    std::string name;
    // The sizes are checked on the entry a folder scan is given, so the choice between the stream
    // and the data is tested as the scan meets it.
    platform::FolderEntry entry = table_folder_entry(*read.table, read.table->children(RECORD_ROOT)[0], name);
    EXPECT_EQ(entry.type, platform::EntryType::File);
    EXPECT_EQ(entry.length, c.length);
    EXPECT_EQ(entry.size_on_disk, c.on_disk);
  }
}

}  // namespace
}  // namespace hsc::file_table
