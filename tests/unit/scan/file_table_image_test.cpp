// The file table reader on an NTFS image that ntfs-3g made and filled, with
// the mount as the oracle: tests/support/ntfs_image.py builds the image and
// writes down what the mount says of every entry before these tests run
// (HSC_TEST_NTFS_IMAGE_DIR names its folder). The same tests run in the
// Windows build, reading the same image through the same source.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "ntfs_image.h"
#include "platform/platform.h"
#include "platform/windows/entry_rules.h"
#include "scan/file_table/file_table.h"
#include "scan/read_folder.h"
#include "scan/table_scan.h"

namespace hsc {
namespace {

using namespace file_table;
using namespace file_table::test;
namespace rules = platform::windows_rules;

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
  REQUIRE_IMAGE("volume");
  ImageSource source(image().file);
  ASSERT_TRUE(source.ok());
  // The table must explain the space the mount has in use.
  TableRead read = read_image(source, image().used);
  ASSERT_TRUE(read.table.has_value()) << refusal_text(read.refusal.reason) << ", record " << read.refusal.record;
  const TableStats& stats = read.stats;
  const auto& table = read.table;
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
  REQUIRE_IMAGE("volume");
  ImageSource source(image().file);
  auto table = read_image(source).table;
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

}  // namespace
}  // namespace hsc
