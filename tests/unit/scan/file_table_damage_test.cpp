// The file table reader on images damaged one field at a time, as a disk
// may be: each change is made in a record whose fixups are written again,
// so the record looks whole, or tears a record on purpose. No such table
// may be taken for the truth: the reader refuses it, says why and which
// record showed it, and the scan walks the folders instead.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ntfs_image.h"
#include "scan/file_table/file_table.h"
#include "scan/table_scan.h"

namespace hsc {
namespace {

using namespace file_table;
using namespace file_table::test;

struct Damage {
  const char* what;
  std::function<void(PatchedSource&)> damage;
  Refusal reason;                  // None: the table still reads
  std::uint32_t record = NO_RECORD;  // the record that shows it
};

// A sink that files the tree a table scan makes, for a scan that reads.
struct Scanned {
  SharedTree shared{"X:\\", "X:\\"};
  ScanParams params{};
  TreeSink sink{shared, params};
  ScanProgress progress;
};

void expect_each(ByteSource& image_source, const VolumeLayout& layout, std::uint64_t used,
                 const std::vector<Damage>& cases) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    PatchedSource source(image_source);
    c.damage(source);
    Scanned scanned;
    ScanWay way = scan_table_source(source, layout, used, scanned.sink, scanned.progress);
    // The scan says which way it went, in the progress too.
    EXPECT_EQ(scan_way_text(unpack_scan_way(scanned.progress.way.load())), scan_way_text(way));
    const ScanNode& root = scanned.shared.tree.node(scanned.shared.tree.root());
    if (c.reason == Refusal::None) {
      EXPECT_TRUE(way.table) << scan_way_text(way);
      EXPECT_EQ(scan_way_text(way), "read the file table");
      EXPECT_GT(root.files, 0u);
      continue;
    }
    EXPECT_FALSE(way.table);
    EXPECT_EQ(way.refusal.reason, c.reason) << scan_way_text(way);
    if (c.record != NO_RECORD) {
      EXPECT_EQ(way.refusal.record, c.record) << scan_way_text(way);
    }
    std::string text = "walked the folders: " + std::string(refusal_text(c.reason));
    EXPECT_EQ(scan_way_text(way).substr(0, text.size()), text);
    // Nothing of a refused table reaches the tree: the walk fills it.
    EXPECT_EQ(root.files, 0u);
    EXPECT_EQ(root.first_child, NO_NODE);
  }
}

// The records of the image that extend `base`.
std::vector<std::uint32_t> extensions_of(ByteSource& source, const VolumeLayout& layout, const FileTable& table,
                                         std::uint32_t base) {
  std::vector<std::uint32_t> found;
  for (std::uint32_t r = FIRST_USER_RECORD; r < table.record_count(); ++r) {
    std::vector<std::uint8_t> rec(layout.bytes_per_record);
    source.read_at(record_offset(source, layout, r), rec.data(), rec.size());
    if (std::memcmp(rec.data(), "FILE", 4) == 0 && (rec[0x16] & 1) != 0 &&
        (get64(rec, 0x20) & 0xFFFFFFFFFFFFull) == base) {
      found.push_back(r);
    }
  }
  return found;
}

// A field of the first attribute of `type` in a record: `at` bytes into the
// attribute, or into its value when `in_value`.
std::function<void(PatchedSource&)> set_field(ByteSource& image, const VolumeLayout& L, std::uint64_t record_at,
                                              std::uint32_t type, std::size_t at, std::vector<std::uint8_t> bytes,
                                              bool in_value = false, int nth = 0) {
  return [&image, &L, record_at, type, at, bytes, in_value, nth](PatchedSource& s) {
    patch_record(s, image, L, record_at, [&](std::vector<std::uint8_t>& r) {
      std::size_t a = find_attribute(r, type, nth);
      std::size_t value = in_value ? (r[a + 20] | (r[a + 21] << 8)) : 0;
      std::copy(bytes.begin(), bytes.end(), r.begin() + static_cast<std::ptrdiff_t>(a + value + at));
    });
  };
}

std::vector<std::uint8_t> u64_bytes(std::uint64_t v) {
  std::vector<std::uint8_t> b(8);
  put64(b, 0, v);
  return b;
}

// The five single fields that once changed a scan's picture without a
// word, each on the small image, and the cross-checks that catch them.
TEST(FileTableDamage, OneFieldChangedIsNeverTakenForTheTruth) {
  REQUIRE_IMAGE("small");
  const Image& im = image("small");
  ImageSource image_source(im.file);
  auto layout = image_layout(image_source);
  ASSERT_TRUE(layout.has_value());
  const VolumeLayout& L = *layout;
  auto table = read_image(image_source, im.used).table;
  ASSERT_TRUE(table.has_value());
  auto at = [&](std::uint32_t record) { return record_offset(image_source, L, record); };
  const std::uint32_t alpha = record_at(im, "names/alpha");
  const std::uint32_t shortened = record_at(im, "names/Long File Name Number One.txt");
  const std::uint32_t sparse = record_at(im, "sparse/holes.bin");
  const std::uint32_t compressed = record_at(im, "compressed/text.txt");
  const std::uint32_t plain = record_at(im, "plain/d0/file-050.bin");
  const std::uint32_t many_names = record_at(im, "links/original.bin");
  std::vector<std::uint32_t> extensions = extensions_of(image_source, L, *table, many_names);
  ASSERT_FALSE(extensions.empty()) << "the file with many names has no extension record";
  const std::uint32_t extension = extensions.front();
  // The copy of the table's first records, where record 1 says it is.
  std::vector<std::uint8_t> mirror_record = record_bytes(image_source, L, at(RECORD_MIRROR));
  RecordFacts mirror_facts;
  ASSERT_TRUE(parse_record(mirror_record, true, mirror_facts));
  ASSERT_FALSE(mirror_facts.data_segments.empty());
  const std::uint64_t mirror = mirror_facts.data_segments.front().runs.front().lcn * L.bytes_per_cluster;
  // The table's bitmap of its records in use, held outside its record.
  std::vector<std::uint8_t> table_record = record_bytes(image_source, L, L.table_offset);
  RecordFacts table_facts;
  ASSERT_TRUE(parse_record(table_record, true, table_facts));
  ASSERT_FALSE(table_facts.bitmap_held.runs.empty()) << "the table's bitmap is in its record";
  const std::uint64_t bitmap = table_facts.bitmap_held.runs.front().lcn * L.bytes_per_cluster;
  ASSERT_GT(table_facts.bitmap_held.size, table->record_count() / 8 + 1);
  // Which of the names beside a short one is the long one.
  std::vector<std::uint8_t> named_twice = record_bytes(image_source, L, at(shortened));
  int long_name = 0;
  while (named_twice[find_attribute(named_twice, ATTR_FILE_NAME, long_name) + 24 + 0x41] != 1) ++long_name;
  constexpr std::uint64_t TIB = std::uint64_t{1} << 40;
  // Offsets into a non-resident attribute: lowest cluster, allocated,
  // length, initialized, compressed.
  constexpr std::size_t LOWEST = 16, ALLOCATED = 40, LENGTH = 48, INITIALIZED = 56, COMPRESSED = 64;

  std::vector<Damage> cases = {
      {"nothing changed", [](PatchedSource&) {}, Refusal::None},
      {"the table's initialized size cut to 31 records",
       set_field(image_source, L, L.table_offset, ATTR_DATA, INITIALIZED, u64_bytes(31 * L.bytes_per_record)),
       Refusal::Mirror, RECORD_MIRROR},
      {"the table's length cut to 31 records",
       set_field(image_source, L, L.table_offset, ATTR_DATA, LENGTH, u64_bytes(31 * L.bytes_per_record)),
       Refusal::Mirror, RECORD_MIRROR},
      {"the table's initialized size and its copy's cut to 31 records",
       [&](PatchedSource& s) {
         set_field(image_source, L, L.table_offset, ATTR_DATA, INITIALIZED, u64_bytes(31 * L.bytes_per_record))(s);
         set_field(image_source, L, mirror, ATTR_DATA, INITIALIZED, u64_bytes(31 * L.bytes_per_record))(s);
       },
       Refusal::Bitmap},
      {"the table's bitmap with a record in use beyond the table's end",
       [&](PatchedSource& s) { s.patch(bitmap + table->record_count() / 8 + 1, {0x01}); }, Refusal::Bitmap,
       (table->record_count() / 8 + 1) * 8},
      {"the copy of the table's record with its initialized size cut",
       set_field(image_source, L, mirror, ATTR_DATA, INITIALIZED, u64_bytes(31 * L.bytes_per_record)),
       Refusal::Mirror, RECORD_MIRROR},
      {"a sparse file holding 1 TiB", set_field(image_source, L, at(sparse), ATTR_DATA, COMPRESSED, u64_bytes(TIB)),
       Refusal::Allocation, sparse},
      {"a compressed file holding 1 TiB",
       set_field(image_source, L, at(compressed), ATTR_DATA, COMPRESSED, u64_bytes(TIB)), Refusal::Allocation,
       compressed},
      {"a sparse file allotted 1 TiB", set_field(image_source, L, at(sparse), ATTR_DATA, ALLOCATED, u64_bytes(TIB)),
       Refusal::Allocation, sparse},
      {"a file allotted 1 TiB", set_field(image_source, L, at(plain), ATTR_DATA, ALLOCATED, u64_bytes(TIB)),
       Refusal::Allocation, plain},
      {"a file's only name of a type the file system has not",
       set_field(image_source, L, at(alpha), ATTR_FILE_NAME, 0, {0x31, 0, 0, 0}), Refusal::Malformed, alpha},
      {"a file's only name of another type",
       set_field(image_source, L, at(alpha), ATTR_FILE_NAME, 0, {0x40, 0, 0, 0}), Refusal::NoName, alpha},
      {"the long name beside a short one of another type",
       set_field(image_source, L, at(shortened), ATTR_FILE_NAME, 0, {0x40, 0, 0, 0}, false, long_name),
       Refusal::LoneShortName, shortened},
      {"a name of a file with many, in an extension record, of another type",
       set_field(image_source, L, at(extension), ATTR_FILE_NAME, 0, {0x40, 0, 0, 0}), Refusal::LinkCount,
       many_names},
      {"the long name beside a short one made a short one too",
       set_field(image_source, L, at(shortened), ATTR_FILE_NAME, 0x41, {2}, true, long_name), Refusal::LoneShortName,
       shortened},
      {"a file's data starting past its first cluster",
       set_field(image_source, L, at(plain), ATTR_DATA, LOWEST, u64_bytes(1)), Refusal::NoFirstPart, plain},
      {"an extension record naming the table's own record as its base",
       [&](PatchedSource& s) {
         patch_record(s, image_source, L, at(extension), [&](std::vector<std::uint8_t>& r) {
           std::vector<std::uint8_t> b = reference(RECORD_TABLE, table->file(RECORD_TABLE).sequence);
           std::copy(b.begin(), b.end(), r.begin() + 0x20);
         });
       },
       Refusal::StrayExtension, extension},
      {"an extension record naming another file as its base",
       [&](PatchedSource& s) {
         patch_record(s, image_source, L, at(extension), [&](std::vector<std::uint8_t>& r) {
           std::vector<std::uint8_t> b = reference(alpha, table->file(alpha).sequence);
           std::copy(b.begin(), b.end(), r.begin() + 0x20);
         });
       },
       Refusal::StrayExtension, extension},
  };
  expect_each(image_source, L, im.used, cases);
}

// The table is held against the space the volume has in use: one that
// explains far less is not taken, and a volume that does not say is
// taken on the table's word.
TEST(FileTableDamage, TableExplainingFarLessThanTheVolumeUsesIsRefused) {
  REQUIRE_IMAGE("small");
  const Image& im = image("small");
  ImageSource source(im.file);
  auto layout = image_layout(source);
  ASSERT_TRUE(layout.has_value());
  ASSERT_GT(im.used, 0u);
  struct Case {
    std::uint64_t used;
    Refusal reason;
  };
  for (Case c : {Case{im.used, Refusal::None}, Case{0, Refusal::None}, Case{im.used / 7 * 8 + 8192, Refusal::ExplainsTooLittle},
                 Case{2 * im.used, Refusal::ExplainsTooLittle}}) {
    SCOPED_TRACE(c.used);
    TableRead read = read_file_table(source, *layout, c.used);
    EXPECT_EQ(read.table.has_value(), c.reason == Refusal::None);
    EXPECT_EQ(read.refusal.reason, c.reason);
  }
  // Every cluster in use belongs to some attribute of the table.
  TableRead read = read_file_table(source, *layout, im.used);
  EXPECT_GE(read.stats.held_bytes, im.used - im.used / 100);
  EXPECT_LE(read.stats.held_bytes, layout->volume_bytes);
}

// A source over the image in which one record reads torn for the first
// `torn_reads` reads that cover it, as a record caught while a busy volume
// writes it.
class CaughtMidWrite : public ByteSource {
 public:
  CaughtMidWrite(ByteSource& image, std::uint64_t record_at, int torn_reads)
      : image_(image), at_(record_at), left_(torn_reads) {}
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (!image_.read_at(offset, buffer, size)) return false;
    if (at_ + 510 >= offset && at_ + 510 < offset + size && left_ > 0) {
      --left_;
      static_cast<std::uint8_t*>(buffer)[at_ + 510 - offset] ^= 0xFF;
    }
    return true;
  }

 private:
  ByteSource& image_;
  std::uint64_t at_;
  int left_;
};

TEST(FileTableDamage, ATableCaughtMidWriteIsReadAgain) {
  REQUIRE_IMAGE("small");
  const Image& im = image("small");
  ImageSource image_source(im.file);
  auto layout = image_layout(image_source);
  ASSERT_TRUE(layout.has_value());
  const std::uint32_t file = record_at(im, "names/alpha");
  const std::uint64_t at = record_offset(image_source, *layout, file);
  for (int torn = 0; torn <= TABLE_READ_ATTEMPTS; ++torn) {
    SCOPED_TRACE(torn);
    CaughtMidWrite source(image_source, at, torn);
    Scanned scanned;
    ScanWay way = scan_table_source(source, *layout, im.used, scanned.sink, scanned.progress);
    if (torn < TABLE_READ_ATTEMPTS) {
      EXPECT_EQ(scan_way_text(way), "read the file table");
    } else {
      EXPECT_EQ(scan_way_text(way), "walked the folders: a record torn by a write, record " + std::to_string(file));
    }
  }
}

// Damage a walk would not notice, or that makes the table disagree with the
// folders, on the large image.
TEST(FileTableDamage, DamageMakesTheReaderGiveUp) {
  REQUIRE_IMAGE("volume");
  ImageSource image_source(image().file);
  auto layout = image_layout(image_source);
  ASSERT_TRUE(layout.has_value());
  const auto& L = *layout;
  auto table = read_image(image_source).table;
  ASSERT_TRUE(table.has_value());
  auto sequence = [&](std::uint32_t record) { return table->file(record).sequence; };
  auto at = [&](std::uint32_t record) { return record_offset(image_source, L, record); };
  std::uint32_t file = record_at(image(), "names/alpha");
  std::uint32_t other_file = record_at(image(), "names/Zeta");
  std::uint32_t folder = record_at(image(), "deep/level-00/level-01/level-02");
  std::uint32_t below = record_at(image(), "deep/level-00/level-01/level-02/level-03/level-04");
  std::uint32_t many_links = record_at(image(), "links/original.bin");
  auto parent = [&](std::uint32_t record, std::vector<std::uint8_t> reference) {
    return set_field(image_source, L, at(record), ATTR_FILE_NAME, 0, std::move(reference), true);
  };
  std::vector<std::uint32_t> extensions = extensions_of(image_source, L, *table, many_links);
  ASSERT_FALSE(extensions.empty());

  std::vector<Damage> cases = {
      {"nothing changed", [](PatchedSource&) {}, Refusal::None},
      {"a file's record torn between its sectors", [&](PatchedSource& s) { s.patch(at(file) + 510, {0x12, 0x34}); },
       Refusal::Torn, file},
      {"the table's own record torn", [&](PatchedSource& s) { s.patch(L.table_offset + 1022, {0xAB, 0xCD}); },
       Refusal::TableRecord, RECORD_TABLE},
      {"a torn record no longer in use is ignored",
       [&](PatchedSource& s) {
         s.patch(at(file) + 0x16, {0x00});  // not in use: alpha vanishes, nothing else
         s.patch(at(file) + 510, {0x12, 0x34});
       },
       Refusal::None},
      {"a name whose folder is a file", parent(file, reference(other_file, sequence(other_file))),
       Refusal::MissingFolder, file},
      {"a name whose folder has been reused since",
       parent(file, reference(RECORD_ROOT, static_cast<std::uint16_t>(sequence(RECORD_ROOT) + 1))),
       Refusal::ReusedFolder, file},
      {"a name whose folder lies beyond the table", parent(file, reference(0xFFFFFFF0ull, 1)),
       Refusal::MissingFolder, file},
      {"folders that are each other's parents", parent(folder, reference(below, sequence(below))),
       Refusal::LeadsNowhere},
      {"an extension record of the file with many names torn",
       [&](PatchedSource& s) { s.patch(at(extensions.front()) + 1022, {0x55, 0x66}); }, Refusal::Torn,
       extensions.front()},
      {"the volume cut short before the end of its table",
       [&](PatchedSource& s) { s.end = at(table->record_count() - 1); }, Refusal::Read},
  };
  expect_each(image_source, L, image().used, cases);

  // A boot sector of another file system is no NTFS layout.
  std::vector<std::uint8_t> boot(512);
  ASSERT_TRUE(image_source.read_at(0, boot.data(), boot.size()));
  EXPECT_TRUE(layout_from_boot_sector(boot).has_value());
  std::memcpy(boot.data() + 3, "MSDOS5.0", 8);
  EXPECT_FALSE(layout_from_boot_sector(boot).has_value());
}

}  // namespace
}  // namespace hsc
