// The file table reader on an NTFS image that ntfs-3g made and filled, with
// the mount as the oracle: tests/support/ntfs_image.py builds the image and
// writes down what the mount says of every entry before these tests run
// (HSC_TEST_NTFS_IMAGE_DIR names its folder). The same tests run in the
// Windows build, reading the same image through the same source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/windows/entry_rules.h"
#include "scan/file_table/file_table.h"
#include "scan/read_folder.h"
#include "scan/table_scan.h"

namespace hsc {
namespace {

using namespace file_table;
namespace rules = platform::windows_rules;

// The image file, read as a volume would be.
class ImageSource : public ByteSource {
 public:
  explicit ImageSource(const std::string& path) { ok_ = !file_.open(path); }
  bool ok() const { return ok_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    ++reads;
    return !file_.read_exact_at(offset, buffer, size);
  }
  int reads = 0;

 private:
  platform::InputFile file_;
  bool ok_ = false;
};

// The image with some of its bytes changed, and perhaps cut short.
class PatchedSource : public ByteSource {
 public:
  explicit PatchedSource(ByteSource& image) : image_(image) {}
  void patch(std::uint64_t offset, std::vector<std::uint8_t> bytes) { patches_[offset] = std::move(bytes); }
  std::uint64_t end = ~std::uint64_t{0};
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (offset > end || size > end - offset) return false;
    if (!image_.read_at(offset, buffer, size)) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (const auto& [at, bytes] : patches_) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (at + i >= offset && at + i < offset + size) out[at + i - offset] = bytes[i];
      }
    }
    return true;
  }

 private:
  ByteSource& image_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> patches_;
};

struct OracleEntry {
  std::string path, parent, name;
  char kind = 'f';
  std::uint64_t record = 0;
  long long links = 0, size = 0, blocks = 0;
  std::uint32_t attributes = 0, tag = 0;
  bool short_name = false;
};

struct Image {
  std::string folder;
  std::string skipped;
  std::vector<OracleEntry> oracle;
  std::string malformed;  // a line of the oracle that could not be read
};

const Image& image() {
  static const Image loaded = [] {
    Image im;
    const char* folder = std::getenv("HSC_TEST_NTFS_IMAGE_DIR");
    if (folder == nullptr) {
      im.skipped = "HSC_TEST_NTFS_IMAGE_DIR is not set";
      return im;
    }
    im.folder = folder;
    std::ifstream skipped(im.folder + "/skipped.txt");
    if (skipped) {
      std::getline(skipped, im.skipped);
      return im;
    }
    std::ifstream in(im.folder + "/oracle.tsv", std::ios::binary);
    if (!in) {
      im.skipped = "no oracle.tsv in " + im.folder;
      return im;
    }
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      if (f.size() != 9) {
        im.skipped = "";
        im.oracle.clear();
        im.malformed = line;
        return im;
      }
      OracleEntry e;
      e.path = f[0];
      std::size_t slash = e.path.rfind('/');
      e.parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
      e.name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
      e.kind = f[1][0];
      e.record = std::stoull(f[2]);
      e.links = std::stoll(f[3]);
      e.size = std::stoll(f[4]);
      e.blocks = std::stoll(f[5]);
      e.attributes = static_cast<std::uint32_t>(std::stoul(f[6], nullptr, 16));
      e.tag = static_cast<std::uint32_t>(std::stoul(f[7], nullptr, 16));
      e.short_name = f[8] == "1";
      im.oracle.push_back(e);
    }
    return im;
  }();
  return loaded;
}

#define REQUIRE_IMAGE()                                                   \
  do {                                                                    \
    if (!image().skipped.empty()) GTEST_SKIP() << image().skipped;        \
    ASSERT_EQ(image().malformed, "");                                     \
    ASSERT_FALSE(image().oracle.empty());                                 \
  } while (false)

std::optional<VolumeLayout> image_layout(ByteSource& source) {
  std::vector<std::uint8_t> boot(512);
  if (!source.read_at(0, boot.data(), boot.size())) return std::nullopt;
  return layout_from_boot_sector(boot);
}

std::optional<FileTable> read_image(ByteSource& source, TableStats* stats = nullptr) {
  auto layout = image_layout(source);
  if (!layout) return std::nullopt;
  return read_file_table(source, *layout, stats);
}

std::string text_of(std::u16string_view name) { return wide_to_wtf8(name); }

// The record and name behind each path of the table, as the walk would reach them.
std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>> table_listings(const FileTable& table) {
  std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>> listings;
  std::deque<std::pair<std::string, std::uint32_t>> queue{{"", RECORD_ROOT}};
  while (!queue.empty()) {
    auto [path, record] = queue.front();
    queue.pop_front();
    auto& listing = listings[path];
    for (const TableEntry& e : table.children(record)) {
      std::string name = text_of(table.name(e));
      listing.emplace_back(name, e.record);
      const TableFile& f = table.file(e.record);
      if ((f.state & FILE_DIRECTORY) != 0 && (f.attributes & rules::ATTRIBUTE_REPARSE_POINT) == 0) {
        queue.emplace_back(path.empty() ? name : path + "/" + name, e.record);
      }
    }
  }
  return listings;
}

TEST(FileTableImage, EntriesMatchTheMount) {
  REQUIRE_IMAGE();
  ImageSource source(image().folder + "/volume.img");
  ASSERT_TRUE(source.ok());
  TableStats stats;
  auto table = read_image(source, &stats);
  ASSERT_TRUE(table.has_value());
  // One record per file and folder at least, and the table read in large
  // pieces rather than record by record.
  std::set<std::uint64_t> records;
  for (const OracleEntry& e : image().oracle) records.insert(e.record);
  EXPECT_GT(stats.records, records.size());
  EXPECT_GE(stats.bytes_read, stats.records * 1024);
  EXPECT_LT(source.reads, 64);

  auto listings = table_listings(*table);
  std::map<std::uint32_t, long long> names_of;
  for (const auto& [path, listing] : listings) {
    for (const auto& [name, record] : listing) ++names_of[record];
  }
  std::map<std::string, std::vector<std::string>> oracle_listings;
  for (const OracleEntry& e : image().oracle) oracle_listings[e.parent].push_back(e.name);

  for (const OracleEntry& e : image().oracle) {
    SCOPED_TRACE(e.path);
    auto& listing = listings[e.parent];
    const std::pair<std::string, std::uint32_t>* found = nullptr;
    for (const auto& item : listing) {
      if (item.first == e.name) found = &item;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->second, e.record);
    const TableFile& f = table->file(found->second);
    if (e.kind == 'r') {
      EXPECT_EQ(f.reparse_tag, e.tag);
      continue;
    }
    EXPECT_EQ(f.attributes, e.attributes);
    if ((e.attributes & rules::ATTRIBUTE_REPARSE_POINT) != 0) {
      EXPECT_EQ(f.reparse_tag, e.tag);
    }
    if (e.kind == 'f' && (e.attributes & rules::ATTRIBUTE_REPARSE_POINT) == 0) {
      EXPECT_EQ(static_cast<long long>(f.data_size), e.size);
      // One name per hard link; the mount counts a short name as a link too.
      EXPECT_EQ(names_of[found->second] + (e.short_name ? 1 : 0), e.links);
      if ((e.attributes & (rules::ATTRIBUTE_SPARSE_FILE | rules::ATTRIBUTE_COMPRESSED)) != 0) {
        EXPECT_EQ(static_cast<long long>((f.allocated_size + 511) / 512), e.blocks);
      }
    }
  }
  // Every folder lists the same names as the mount. The mount lists a
  // folder whose index fits one node in index order, which is the order a
  // folder listing gives (upper-cased code units, then case); a larger
  // index it lists node by node, not in order.
  for (const auto& [path, names] : oracle_listings) {
    SCOPED_TRACE(path);
    std::vector<std::string> table_names;
    for (const auto& item : listings[path]) table_names.push_back(item.first);
    if (names.size() <= 25) {
      EXPECT_EQ(table_names, names);
    } else {
      EXPECT_EQ(std::multiset<std::string>(table_names.begin(), table_names.end()),
                std::multiset<std::string>(names.begin(), names.end()));
    }
  }
  // The folder that holds names whose order depends on the upper case table.
  EXPECT_EQ(oracle_listings["names"].size(), 20u);
}

// A tree written out whole, children in the order the outputs meet them.
std::string describe(const ScanTree& tree) {
  std::string out;
  std::function<void(std::uint32_t, int)> visit = [&](std::uint32_t index, int depth) {
    const ScanNode& n = tree.node(index);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += std::string(tree.name(n)) + " kind=" + std::to_string(static_cast<int>(n.kind)) +
           " size=" + std::to_string(n.size) + " files=" + std::to_string(n.files) +
           " flags=" + std::to_string(n.flags) + "\n";
    for (std::uint32_t c = n.first_child; c != NO_NODE; c = tree.node(c).next_sibling) visit(c, depth + 1);
  };
  visit(tree.root(), 0);
  return out;
}

// Equal texts, or the first line where they part, not all of them.
void expect_same_lines(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string x, y;
  for (int line = 1;; ++line) {
    bool more_a = static_cast<bool>(std::getline(a, x)), more_b = static_cast<bool>(std::getline(b, y));
    if (!more_a && !more_b) return;
    if (more_a != more_b || x != y) {
      ADD_FAILURE() << "line " << line << ": the table gives\n" << (more_a ? x : "(nothing)")
                    << "\nthe walk gives\n" << (more_b ? y : "(nothing)");
      return;
    }
  }
}

// The tree a walk of the volume gives under the Windows rules, built from
// what the mount listed: the same attributes, tags and sizes a folder
// listing reports, filed by the same folder reader.
// Folders come in index order, as the table test above found the table
// gives them.
void file_oracle(SharedTree& shared, ScanProgress& progress, const ScanParams& params, const FileTable& table) {
  std::map<std::string, std::vector<const OracleEntry*>> listings;
  for (const OracleEntry& e : image().oracle) listings[e.parent].push_back(&e);
  auto listed = table_listings(table);
  for (auto& [path, entries] : listings) {
    std::map<std::string, std::size_t> place;
    for (const auto& item : listed[path]) place.emplace(item.first, place.size());
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const OracleEntry* a, const OracleEntry* b) { return place[a->name] < place[b->name]; });
  }
  FolderScratch scratch;
  std::deque<std::pair<std::string, std::uint32_t>> queue;
  queue.emplace_back("", shared.tree.root());
  while (!queue.empty()) {
    auto [path, node] = queue.front();
    queue.pop_front();
    scratch.start();
    std::vector<std::string> subfolders;
    for (const OracleEntry* e : listings[path]) {
      std::uint32_t attributes = e->kind == 'r' ? rules::ATTRIBUTE_REPARSE_POINT : e->attributes;
      platform::EntryType type = rules::classify_entry(attributes, e->tag);
      if (type == platform::EntryType::Skip) continue;
      bool folder = type == platform::EntryType::Folder;
      std::uint64_t length = folder ? 0 : static_cast<std::uint64_t>(e->size);
      std::optional<std::uint64_t> allocated;
      if (rules::wants_allocated_size(attributes)) {
        // ntfs-3g counts data held within the record in 512-byte blocks;
        // a listing reports its length.
        std::uint64_t blocks = static_cast<std::uint64_t>(e->blocks) * 512;
        allocated = folder ? 0 : (length < 1024 && blocks == (length + 511) / 512 * 512 ? length : blocks);
      }
      platform::FolderEntry entry;
      entry.name = e->name;
      entry.type = type;
      entry.size_on_disk = rules::size_on_disk(attributes, length, allocated);
      if (folder) subfolders.push_back(e->path);
      scratch.add(entry);
    }
    progress.files += scratch.files_seen;
    progress.bytes += scratch.bytes_seen;
    file_folder(node, false, shared, params, scratch);
    for (std::size_t i = 0; i < subfolders.size(); ++i) queue.emplace_back(subfolders[i], scratch.sub_nodes[i]);
  }
}

TEST(FileTableImage, TreeIsTheWalksUnderTheSameRules) {
  REQUIRE_IMAGE();
  ImageSource source(image().folder + "/volume.img");
  auto table = read_image(source);
  ASSERT_TRUE(table.has_value());
  // The default threshold, and one low enough that the 48-file cut decides.
  for (std::uint64_t threshold : {std::uint64_t{32768}, std::uint64_t{16384}, std::uint64_t{1}}) {
    SCOPED_TRACE(threshold);
    ScanParams params{threshold};
    SharedTree from_table("X:\\", "X:\\"), walked("X:\\", "X:\\");
    ScanProgress table_progress, walk_progress;
    file_table_into_tree(*table, from_table, table_progress, params);
    file_oracle(walked, walk_progress, params, *table);
    expect_same_lines(describe(from_table.tree), describe(walked.tree));
    EXPECT_EQ(table_progress.files.load(), walk_progress.files.load());
    EXPECT_EQ(table_progress.bytes.load(), walk_progress.bytes.load());
    EXPECT_GT(table_progress.files.load(), 9000u);
  }
}

// Where record `number` lies in the image, by the table's own map.
std::uint64_t record_offset(ByteSource& source, const VolumeLayout& layout, std::uint32_t number) {
  std::vector<std::uint8_t> record(layout.bytes_per_record);
  RecordFacts facts;
  if (!source.read_at(layout.table_offset, record.data(), record.size()) ||
      apply_fixups(record, layout.bytes_per_sector) != RecordState::InUse || !parse_record(record, true, facts) ||
      facts.data_segments.empty()) {
    ADD_FAILURE() << "the table's record cannot be read";
    return 0;
  }
  std::uint64_t byte = std::uint64_t{number} * layout.bytes_per_record;
  std::uint64_t vcn = byte / layout.bytes_per_cluster;
  for (const DataSegment& s : facts.data_segments) {
    for (const Run& r : s.runs) {
      if (vcn >= r.vcn && vcn - r.vcn < r.length) {
        return (r.lcn + vcn - r.vcn) * layout.bytes_per_cluster + byte % layout.bytes_per_cluster;
      }
    }
  }
  ADD_FAILURE() << "record " << number << " is not in the table's first segment";
  return 0;
}

// The offset within a record of its first $FILE_NAME's parent reference.
std::size_t parent_field(ByteSource& source, std::uint64_t at, const VolumeLayout& layout) {
  std::vector<std::uint8_t> r(layout.bytes_per_record);
  EXPECT_TRUE(source.read_at(at, r.data(), r.size()));
  EXPECT_EQ(apply_fixups(r, layout.bytes_per_sector), RecordState::InUse);
  std::size_t pos = r[0x14] | (r[0x15] << 8);
  while (pos + 24 < r.size()) {
    std::uint32_t type = r[pos] | (r[pos + 1] << 8) | (r[pos + 2] << 16) | (std::uint32_t{r[pos + 3]} << 24);
    std::uint32_t length = r[pos + 4] | (r[pos + 5] << 8) | (r[pos + 6] << 16);
    if (type == ATTR_FILE_NAME) {
      std::size_t field = pos + (r[pos + 20] | (r[pos + 21] << 8));
      // Clear of the sector ends that fixups restore.
      EXPECT_NE(field % 512 > 502, true);
      return field;
    }
    if (type == 0xFFFFFFFF || length == 0) break;
    pos += length;
  }
  ADD_FAILURE() << "no $FILE_NAME";
  return 0;
}

std::vector<std::uint8_t> reference(std::uint64_t record, std::uint16_t sequence) {
  std::vector<std::uint8_t> b(8);
  std::uint64_t v = record | (std::uint64_t{sequence} << 48);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

std::uint32_t record_at(const std::string& path) {
  for (const OracleEntry& e : image().oracle) {
    if (e.path == path) return static_cast<std::uint32_t>(e.record);
  }
  ADD_FAILURE() << "no " << path << " in the oracle";
  return 0;
}

// Damage a walk would not notice, or that makes the table disagree with the
// folders, must make the reader give up so that the scan walks instead.
TEST(FileTableImage, DamageMakesTheReaderGiveUp) {
  REQUIRE_IMAGE();
  ImageSource image_source(image().folder + "/volume.img");
  auto layout = image_layout(image_source);
  ASSERT_TRUE(layout.has_value());
  const auto& L = *layout;
  ImageSource probe(image().folder + "/volume.img");
  auto table = read_image(probe);
  ASSERT_TRUE(table.has_value());
  auto sequence = [&](std::uint32_t record) { return table->file(record).sequence; };
  std::uint32_t file = record_at("names/alpha");
  std::uint32_t other_file = record_at("names/Zeta");
  std::uint32_t folder = record_at("deep/level-00/level-01/level-02");
  std::uint32_t below = record_at("deep/level-00/level-01/level-02/level-03/level-04");
  std::uint32_t many_links = record_at("links/original.bin");

  struct Case {
    const char* what;
    std::function<void(PatchedSource&)> damage;
    bool still_reads;
  };
  std::vector<Case> cases = {
      {"nothing changed", [](PatchedSource&) {}, true},
      {"a file's record torn between its sectors",
       [&](PatchedSource& s) { s.patch(record_offset(image_source, L, file) + 510, {0x12, 0x34}); }, false},
      {"the table's own record torn",
       [&](PatchedSource& s) { s.patch(L.table_offset + 1022, {0xAB, 0xCD}); }, false},
      {"a torn record no longer in use is ignored",
       [&](PatchedSource& s) {
         std::uint64_t at = record_offset(image_source, L, file);
         s.patch(at + 0x16, {0x00});  // not in use: alpha vanishes, nothing else
         s.patch(at + 510, {0x12, 0x34});
       },
       true},
      {"a name whose folder is a file",
       [&](PatchedSource& s) {
         std::uint64_t at = record_offset(image_source, L, file);
         s.patch(at + parent_field(image_source, at, L), reference(other_file, sequence(other_file)));
       },
       false},
      {"a name whose folder has been reused since",
       [&](PatchedSource& s) {
         std::uint64_t at = record_offset(image_source, L, file);
         s.patch(at + parent_field(image_source, at, L),
                 reference(RECORD_ROOT, static_cast<std::uint16_t>(sequence(RECORD_ROOT) + 1)));
       },
       false},
      {"a name whose folder lies beyond the table",
       [&](PatchedSource& s) {
         std::uint64_t at = record_offset(image_source, L, file);
         s.patch(at + parent_field(image_source, at, L), reference(0xFFFFFFF0ull, 1));
       },
       false},
      {"folders that are each other's parents",
       [&](PatchedSource& s) {
         std::uint64_t at = record_offset(image_source, L, folder);
         s.patch(at + parent_field(image_source, at, L), reference(below, sequence(below)));
       },
       false},
      {"an extension record of the file with many names torn",
       [&](PatchedSource& s) {
         for (std::uint32_t r = FIRST_USER_RECORD; r < table->record_count(); ++r) {
           std::uint64_t at = record_offset(image_source, L, r);
           std::vector<std::uint8_t> head(0x30);
           image_source.read_at(at - at % 512, head.data(), 512 <= head.size() ? 512 : head.size());
           std::vector<std::uint8_t> rec(L.bytes_per_record);
           image_source.read_at(at, rec.data(), rec.size());
           std::uint64_t base = 0;
           for (int i = 0; i < 6; ++i) base |= std::uint64_t{rec[0x20 + i]} << (8 * i);
           if (std::memcmp(rec.data(), "FILE", 4) == 0 && base == many_links) {
             s.patch(at + 1022, {0x55, 0x66});
             return;
           }
         }
         ADD_FAILURE() << "the file with many names has no extension record";
       },
       false},
      {"the volume cut short before the end of its table",
       [&](PatchedSource& s) { s.end = record_offset(image_source, L, table->record_count() - 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatchedSource source(image_source);
    c.damage(source);
    auto read = read_file_table(source, L);
    EXPECT_EQ(read.has_value(), c.still_reads);
  }

  // A boot sector of another file system is no NTFS layout.
  std::vector<std::uint8_t> boot(512);
  ASSERT_TRUE(image_source.read_at(0, boot.data(), boot.size()));
  EXPECT_TRUE(layout_from_boot_sector(boot).has_value());
  std::memcpy(boot.data() + 3, "MSDOS5.0", 8);
  EXPECT_FALSE(layout_from_boot_sector(boot).has_value());
}

}  // namespace
}  // namespace hsc
