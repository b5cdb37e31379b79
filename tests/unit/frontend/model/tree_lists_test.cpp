// The window's lists over the whole held tree: the name filter, the largest
// files, the folders not read, space by kind of file, the later pages of a
// long folder and a folder's files read now.
#include "frontend/model/tree_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/model/file_kinds.h"
#include "frontend/window/routes.h"
#include "frontend/model/tree_edit.h"

#include "model/model_fixture.h"

namespace hsc::app {
namespace {

HeldTree read_tree(const std::vector<std::string>& lines) {
  return testing::tree_from_nodes({lines.begin(), lines.end()});
}

std::vector<std::string> names(const HeldTree& tree, const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> out;
  for (std::uint32_t i : ids) out.emplace_back(tree.name(i));
  return out;
}

// /data
//   Photos/          2024/IMG_0001.JPG (4000), notes.txt (100), … 30 grouped (600)
//   photo-archive.tar.GZ (5000)
//   locked/          (denied)
//   deep/a/b/c/Photo-deep.jpg (300)
//   Hidden space     (700)
const std::vector<std::string> SAMPLE = {
    "N\t0\td\t10700\t37\t1\t/data",
    "N\t1\td\t4700\t32\t1\tPhotos",
    "N\t2\td\t4000\t1\t1\t2024",
    "N\t3\tf\t4000\t1\t0\tIMG_0001.JPG",
    "N\t2\tf\t100\t1\t0\tnotes.txt",
    "N\t2\ts\t600\t30\t8\t\xE2\x80\xA6",
    "N\t1\tf\t5000\t1\t0\tphoto-archive.tar.GZ",
    "N\t1\td\t0\t0\t3\tlocked",
    "N\t1\td\t300\t1\t1\tdeep",
    "N\t2\td\t300\t1\t1\ta",
    "N\t3\td\t300\t1\t1\tb",
    "N\t4\td\t300\t1\t1\tc",
    "N\t5\tf\t300\t1\t0\tPhoto-deep.jpg",
    "N\t1\th\t700\t0\t0\tHidden space",
};

TEST(TreeLists, FindsByPartOfTheNameLargestFirst) {
  HeldTree tree = read_tree(SAMPLE);
  struct Case {
    std::string text;
    std::size_t limit;
    std::vector<std::string> hits;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"photo", 10, {"photo-archive.tar.GZ", "Photos", "Photo-deep.jpg"}, 3},
      {"PHOTO", 2, {"photo-archive.tar.GZ", "Photos"}, 3},
      {"img_0001.jpg", 10, {"IMG_0001.JPG"}, 1},
      {"deep.JPG", 10, {"Photo-deep.jpg"}, 1},
      {"\xE2\x80\xA6", 10, {}, 0},       // groups have no name of their own
      {"space", 10, {}, 0},              // nor has hidden space
      {"a", 10, {"/data", "photo-archive.tar.GZ", "a"}, 3},
      {"nothing like it", 10, {}, 0},
      {"", 10, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TreeList found = find_by_name(tree, c.text, c.limit);
    EXPECT_EQ(names(tree, found.ids), c.hits);
    EXPECT_EQ(found.count, c.count);
  }
  // A hit four levels down, with the path to it.
  TreeList deep = find_by_name(tree, "photo-deep", 10);
  ASSERT_EQ(deep.ids.size(), 1u);
  EXPECT_EQ(node_path(tree, deep.ids[0], '/'), "/data/deep/a/b/c/Photo-deep.jpg");
  EXPECT_EQ(node_path(tree, 0, '/'), "/data");
  HeldTree at_root = read_tree({"N\t0\td\t1\t1\t1\t/", "N\t1\tf\t1\t1\t0\tetc"});
  EXPECT_EQ(node_path(at_root, 1, '/'), "/etc");
}

TEST(TreeLists, LargestFilesAndFoldersNotRead) {
  HeldTree tree = read_tree(SAMPLE);
  TreeList largest = largest_files(tree, 3);
  EXPECT_EQ(names(tree, largest.ids), (std::vector<std::string>{"photo-archive.tar.GZ", "IMG_0001.JPG", "Photo-deep.jpg"}));
  EXPECT_EQ(largest.count, 4u);
  EXPECT_EQ(largest_files(tree, 100).ids.size(), 4u);
  TreeList denied = denied_folders(tree, 10);
  EXPECT_EQ(names(tree, denied.ids), (std::vector<std::string>{"locked"}));
  EXPECT_EQ(denied.count, 1u);

  // What was trashed since, and all below it, is in no list.
  ASSERT_TRUE(TreeEdit::take_out(tree, *TreeEdit::find(tree, {"deep"})));
  ASSERT_TRUE(TreeEdit::take_out(tree, *TreeEdit::find(tree, {"photo-archive.tar.GZ"})));
  ASSERT_TRUE(TreeEdit::take_out(tree, *TreeEdit::find(tree, {"locked"})));
  EXPECT_EQ(names(tree, largest_files(tree, 10).ids), (std::vector<std::string>{"IMG_0001.JPG", "notes.txt"}));
  EXPECT_EQ(names(tree, find_by_name(tree, "photo", 10).ids), (std::vector<std::string>{"Photos"}));
  EXPECT_EQ(denied_folders(tree, 10).count, 0u);
}

TEST(FileKinds, ExtensionsAsCounted) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.JPG", "jpg"},        {"archive.tar.gz", "gz"}, {".bashrc", ""},   {"README", ""},
      {"trailing.", ""},       {"v1.2 final", ""},       {"x.0123456789ab", "0123456789ab"},
      {"x.0123456789abc", ""}, {"\xC3\x89t\xC3\xA9.Txt", "txt"},
  };
  for (auto [name, ext] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(extension_of(name), ext);
  }
}

TEST(FileKinds, SpaceByExtensionWithGroupsApart) {
  HeldTree tree = read_tree(SAMPLE);
  FileKinds kinds = file_kinds(tree, 2);
  ASSERT_EQ(kinds.kinds.size(), 2u);
  EXPECT_EQ(kinds.kinds[0].extension, "gz");
  EXPECT_EQ(kinds.kinds[0].bytes, 5000u);
  EXPECT_EQ(kinds.kinds[1].extension, "jpg");
  EXPECT_EQ(kinds.kinds[1].bytes, 4300u);
  EXPECT_EQ(kinds.kinds[1].files, 2u);
  EXPECT_EQ(kinds.other_kinds, 1u);  // txt
  EXPECT_EQ(kinds.other_bytes, 100u);
  EXPECT_EQ(kinds.grouped_files, 30u);
  EXPECT_EQ(kinds.grouped_bytes, 600u);
  // Every byte of every file is counted once: the hidden space is no file.
  EXPECT_EQ(kinds.total, 10000u);
}

// A folder of 350 files of sizes 1 to 350.
HeldTree long_folder() {
  std::vector<std::string> lines = {"N\t0\td\t61425\t350\t1\t/long"};
  for (int k = 1; k <= 350; ++k) lines.push_back("N\t1\tf\t" + std::to_string(k) + "\t1\t0\tf" + std::to_string(k));
  return read_tree(lines);
}

TEST(WindowNodes, LaterPagesOfALongFolderAddUp) {
  HeldTree tree = long_folder();
  std::string first = node_json(tree, 0, 1);
  // The 300 largest (350 down to 51) and the 50 others as the rest.
  EXPECT_NE(first.find("\"offset\":0,\"offset_size\":0,"), std::string::npos);
  EXPECT_NE(first.find("\"rest_count\":50,\"rest_size\":1275}"), std::string::npos) << first.substr(first.size() - 80);
  std::string second = node_json(tree, 0, 1, 300);
  EXPECT_NE(second.find("\"offset\":300,\"offset_size\":60150,"), std::string::npos);
  EXPECT_NE(second.find("\"name\":\"f50\""), std::string::npos);
  EXPECT_EQ(second.find("\"name\":\"f51\""), std::string::npos);
  EXPECT_NE(second.find("\"rest_count\":0,\"rest_size\":0}"), std::string::npos);
  std::string past = node_json(tree, 0, 1, 1000);
  EXPECT_NE(past.find("\"children\":[],\"rest_count\":0,\"rest_size\":0"), std::string::npos) << past;
}

TEST(WindowNodes, FolderFilesReadNowLargestFirst) {
  HeldTree tree = read_tree(SAMPLE);
  LiveFolder listing;
  for (int k = 1; k <= 305; ++k) listing.files.push_back({"f" + std::to_string(k), static_cast<std::uint64_t>(k)});
  listing.files.push_back({"line\nfeed", 0});
  listing.unreadable = 2;
  std::string answer = folder_files_json(tree, 5, listing, 0, 1234);
  EXPECT_TRUE(answer.starts_with("{\"path\":[{\"id\":0,\"name\":\"/data\"},{\"id\":1,\"name\":\"Photos\"}],\"total\":10700,"
                                 "\"offset\":0,\"offset_size\":0,\"read_at_ms\":1234,\"listed\":306,\"unreadable\":2,"
                                 "\"group_files\":30,\"error\":\"\",\"node\":{\"id\":1,\"name\":\"Photos\",\"kind\":\"dir\","
                                 "\"size\":46665,\"files\":306,\"denied\":false,\"has_children\":true,\"files_of\":5,"
                                 "\"children\":[{\"id\":null,\"name\":\"f305\",\"kind\":\"file\",\"size\":305,"))
      << answer.substr(0, 600);
  // Sizes 6 to 305 shown; 1 to 5 and the empty one summed.
  EXPECT_TRUE(answer.ends_with("\"rest_count\":6,\"rest_size\":15}}")) << answer.substr(answer.size() - 80);
  std::string later = folder_files_json(tree, 5, listing, 300, 1234);
  EXPECT_NE(later.find("\"offset\":300,\"offset_size\":46650,"), std::string::npos);
  EXPECT_NE(later.find("\"name\":\"line\\nfeed\""), std::string::npos);
  EXPECT_TRUE(later.ends_with("\"rest_count\":0,\"rest_size\":0}}"));
}

}  // namespace
}  // namespace hsc::app
