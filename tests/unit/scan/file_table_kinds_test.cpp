// Files of Windows' own kinds on the small image, their attributes written
// as Windows writes them: the table is read, not refused, and each file
// counts what Windows reports of it.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "ntfs_image.h"
#include "scan/file_table/file_table.h"
#include "scan/table_scan.h"

namespace hsc {
namespace {

using namespace file_table;
using namespace file_table::test;

struct Kind {
  std::string path;
  std::uint32_t tag = 0;
  std::uint64_t length = 0, on_disk = 0;
};

std::vector<Kind> kinds() {
  std::vector<Kind> out;
  std::ifstream in(image("small").folder + "/kinds.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Kind k;
    std::string tag;
    std::getline(fields, k.path, '\t');
    fields >> tag >> k.length >> k.on_disk;
    k.tag = static_cast<std::uint32_t>(std::stoul(tag, nullptr, 16));
    out.push_back(k);
  }
  return out;
}

// The entry of the table at a path, as a folder listing gives it.
std::optional<platform::FolderEntry> entry_at(const FileTable& table, const std::string& path) {
  std::uint32_t folder = RECORD_ROOT;
  std::string rest = path, name;
  static std::string held;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string part = rest.substr(0, slash);
    const TableEntry* found = nullptr;
    for (const TableEntry& e : table.children(folder)) {
      if (wide_to_wtf8(table.name(e)) == part) found = &e;
    }
    if (found == nullptr) return std::nullopt;
    if (slash == std::string::npos) return table_folder_entry(table, *found, held);
    folder = found->record;
    rest = rest.substr(slash + 1);
  }
}

TEST(FileTableKinds, WindowsOwnKindsAreReadAsWindowsReportsThem) {
  REQUIRE_IMAGE("small");
  const Image& im = image("small");
  ImageSource source(im.file);
  TableRead read = read_image(source, im.used);
  ASSERT_TRUE(read.table.has_value()) << refusal_text(read.refusal.reason) << ", record " << read.refusal.record;
  std::vector<Kind> all = kinds();
  ASSERT_EQ(all.size(), 4u);
  for (const Kind& k : all) {
    SCOPED_TRACE(k.path);
    std::uint32_t record = record_at(im, k.path);
    const TableFile& f = read.table->file(record);
    // The tag, even where the reparse data lies outside the record and no
    // name carries it.
    EXPECT_EQ(f.reparse_tag, k.tag);
    auto entry = entry_at(*read.table, k.path);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->type, platform::EntryType::File);
    EXPECT_EQ(entry->length, k.length);
    EXPECT_EQ(entry->size_on_disk, k.on_disk);
  }
}

// A file pending deletion lives on below $Extend\$Deleted until its last
// handle closes: no walk lists it, and neither does the table, which is
// read all the same.
TEST(FileTableKinds, FilesPendingDeletionAreNotListed) {
  REQUIRE_IMAGE("small");
  const Image& im = image("small");
  ImageSource image_source(im.file);
  auto layout = image_layout(image_source);
  ASSERT_TRUE(layout.has_value());
  auto whole = read_image(image_source, im.used).table;
  ASSERT_TRUE(whole.has_value());
  const std::string pending = "$Deleted/00000000000000000005000000001A2B";
  ASSERT_TRUE(entry_at(*whole, pending).has_value());
  constexpr std::uint32_t RECORD_EXTEND = 11;
  PatchedSource moved(image_source);
  patch_record(moved, image_source, *layout, record_offset(image_source, *layout, record_at(im, "$Deleted")),
               [&](std::vector<std::uint8_t>& r) {
                 std::size_t name = find_attribute(r, ATTR_FILE_NAME);
                 std::vector<std::uint8_t> parent = reference(RECORD_EXTEND, whole->file(RECORD_EXTEND).sequence);
                 std::copy(parent.begin(), parent.end(), r.begin() + name + 24);
               });
  SharedTree shared("X:\\", "X:\\"), shared_whole("X:\\", "X:\\");
  ScanParams params;
  TreeSink sink(shared, params), sink_whole(shared_whole, params);
  ScanProgress progress, progress_whole;
  ScanWay way = scan_table_source(moved, *layout, im.used, sink, progress);
  ASSERT_TRUE(way.table) << scan_way_text(way);
  EXPECT_EQ(scan_way_text(way), "read the file table");
  ASSERT_TRUE(scan_table_source(image_source, *layout, im.used, sink_whole, progress_whole).table);
  // The folder and its file are gone from the listings, and from the totals.
  EXPECT_EQ(progress.files.load() + 1, progress_whole.files.load());
  const ScanNode& root = shared.tree.node(shared.tree.root());
  const ScanNode& root_whole = shared_whole.tree.node(shared_whole.tree.root());
  EXPECT_EQ(root.files + 1, root_whole.files);
  EXPECT_EQ(root.size + 32768, root_whole.size);
  for (std::uint32_t c = root.first_child; c != NO_NODE; c = shared.tree.node(c).next_sibling) {
    EXPECT_NE(shared.tree.name(shared.tree.node(c)), "$Deleted");
  }
}

}  // namespace
}  // namespace hsc
