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

TEST(TreeLists, NamePatterns) {
  struct Case {
    std::string_view pattern, name;
    bool matches;
  };
  const Case cases[] = {
      // A part of the name, without regard to case.
      {"photo", "My Photos", true},
      {"PHOTO", "photo.jpg", true},
      {"otos", "Photos", true},
      {"photos", "Photo", false},
      // Letters beyond ASCII fold too.
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89.txt", true},          // été, ÉTÉ
      {"\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0.doc", true},  // мир, МИР
      {"\xCF\x83\xCE\xBF\xCF\x86", "\xCE\xA3\xCE\x9F\xCE\xA6", true},      // σοφ, ΣΟΦ
      {"stra\xC3\x9F" "e", "STRA\xE1\xBA\x9E" "E", true},                  // straße, STRAẞE
      {"\xC3\xA9", "e", false},
      {"k", "\xE2\x84\xAA", true},             // the Kelvin sign folds to k
      {"abk", "AB\xE2\x84\xAA", true},
      {"bs", "x.b\xC5\xBF", true},              // and the long s to s
      {"note", "Not\xC3\xA9 note", true},
      {"nota", "Not\xC3\xA9", false},
      // With * or ? the whole name is matched.
      {"*.jpg", "beach.JPG", true},
      {"*.jpg", "beach.jpg.txt", false},
      {"*.JPG", "x.jpg", true},
      {"img_????.jpg", "IMG_0001.JPG", true},
      {"img_????.jpg", "IMG_001.JPG", false},
      {"img_*", "IMG_0001.JPG", true},
      {"img_*", "my IMG_0001.JPG", false},
      {"*beach*", "the beach (2).jpg", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcZ", false},
      {"a*b*c*", "abcabc", true},
      {"*", "anything", true},
      {"?", "\xC3\xA9", true},  // one character, two bytes
      {"??", "\xC3\xA9", false},
      {"?.txt", "\xE2\x82\xAC.txt", true},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"", "anything", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.name));
    EXPECT_EQ(NamePattern(c.pattern).matches(c.name), c.matches);
  }
  // Folding keeps bytes that are not UTF-8.
  EXPECT_EQ(fold_case("A\xFF" "B\xC3"), "a\xFF" "b\xC3");
}

TEST(TreeLists, FindCountsAllHitsAndGathersThoseBelowAFolder) {
  // 3 folders of 1,000 files, every tenth named like a photo.
  std::vector<std::string> lines = {"N\t0\td\t3000000\t3000\t1\t/big"};
  for (int d = 0; d < 3; ++d) {
    lines.push_back("N\t1\td\t1000000\t1000\t1\tfolder" + std::to_string(d));
    for (int f = 0; f < 1000; ++f) {
      std::string name = f % 10 == 0 ? "IMG_" + std::to_string(f) + ".JPG" : "note" + std::to_string(f) + ".txt";
      lines.push_back("N\t2\tf\t1000\t1\t0\t" + name);
    }
  }
  HeldTree tree = read_tree(lines);
  std::uint32_t second = *TreeEdit::find(tree, {"folder1"});
  TreeList found = find_by_name(tree, NamePattern("*.jpg"), 200, {}, Within{second, 50});
  EXPECT_EQ(found.count, 300u);
  EXPECT_EQ(found.files, 300u);
  EXPECT_EQ(found.folders, 0u);
  EXPECT_EQ(found.ids.size(), 200u);
  EXPECT_EQ(found.inside_count, 100u);
  ASSERT_EQ(found.inside.size(), 50u);
  for (std::uint32_t i : found.inside) {
    EXPECT_EQ(tree.parent(i), second);
    EXPECT_TRUE(tree.name(i).starts_with("IMG_"));
  }
  // By name: the first 200 of the 300 in that order.
  TreeList by_name = find_by_name(tree, NamePattern("img_9"), 3, {Measure::Disk, ListOrder::Name});
  EXPECT_EQ(by_name.count, 33u);  // 90, 900 to 990, in each folder
  EXPECT_EQ(names(tree, by_name.ids), (std::vector<std::string>{"IMG_90.JPG", "IMG_90.JPG", "IMG_90.JPG"}));
  EXPECT_EQ(find_by_name(tree, NamePattern("no such name"), 200).count, 0u);
}

// What holds the hits, against a count made the slow way: every folder of
// the subtree and the hits between it and its end.
TEST(TreeLists, FoldersHoldingTheHitsBelowTheFolderShown) {
  HeldTree tree = read_tree(SAMPLE);
  const std::uint32_t deep = *TreeEdit::find(tree, {"deep"});
  for (const auto& [pattern, within] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"photo", 0}, {"p", 0}, {"*", 0}, {"*", deep}, {"c", deep}, {"no such name", 0}, {"IMG", 0}}) {
    SCOPED_TRACE(pattern + " within " + std::to_string(within));
    TreeList found = find_by_name(tree, NamePattern(pattern), 200, {}, Within{within, 1000});
    std::vector<TreeList::Holding> slow;
    for (std::uint32_t f = within; f < tree.node(within).end; ++f) {
      std::uint32_t count = 0;
      for (std::uint32_t i : found.inside) count += i > f && i < tree.node(f).end;
      if (count > 0) slow.push_back({f, count});
    }
    std::vector<TreeList::Holding> fast = folders_holding(tree, within, found.inside, 1000);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t k = 0; k < fast.size(); ++k) {
      EXPECT_EQ(fast[k].folder, slow[k].folder) << k;
      EXPECT_EQ(fast[k].count, slow[k].count) << tree.name(fast[k].folder);
    }
  }
  // "photo" below the root: the root holds three, and each folder down to
  // the deep photo holds one; Photos is a hit that holds none.
  TreeList photos = find_by_name(tree, NamePattern("photo"), 200, {}, Within{0, 1000});
  std::vector<std::string> holders;
  for (const TreeList::Holding& h : folders_holding(tree, 0, photos.inside, 1000)) {
    holders.push_back(std::string(tree.name(h.folder)) + " " + std::to_string(h.count));
  }
  EXPECT_EQ(holders, (std::vector<std::string>{"/data 3", "deep 1", "a 1", "b 1", "c 1"}));
  EXPECT_EQ(folders_holding(tree, 0, photos.inside, 2).size(), 2u);
}

TEST(TreeLists, AFoldersItemsInTheOrderAsked) {
  HeldTree tree = read_tree(SAMPLE);
  auto order = [&](ListOrder o) { return names(tree, folder_items(tree, 0, 0, 10, {Measure::Disk, o}).ids); };
  EXPECT_EQ(order(ListOrder::Size),
            (std::vector<std::string>{"photo-archive.tar.GZ", "Photos", "Hidden space", "deep", "locked"}));
  EXPECT_EQ(order(ListOrder::Name),
            (std::vector<std::string>{"deep", "Hidden space", "locked", "photo-archive.tar.GZ", "Photos"}));
  EXPECT_EQ(order(ListOrder::Count),
            (std::vector<std::string>{"Photos", "deep", "photo-archive.tar.GZ", "Hidden space", "locked"}));
  TreeList page = folder_items(tree, 0, 3, 10, {});
  EXPECT_EQ(page.count, 5u);
  EXPECT_EQ(names(tree, page.ids), (std::vector<std::string>{"deep", "locked"}));
  EXPECT_EQ(item_rank(tree, 0, *TreeEdit::find(tree, {"deep"}), {}), 3u);
  EXPECT_EQ(item_rank(tree, 0, *TreeEdit::find(tree, {"deep", "a"}), {}), std::nullopt);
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
      {"a.JPG", "jpg"},
      {"archive.tar.gz", "gz"},
      {"x.tar.gz", "gz"},
      {".bashrc", ""},
      {"..hidden", ""},
      {".config.json", "json"},
      {"README", ""},
      {"trailing.", ""},
      {"v1.2 final", ""},
      {"x.0123456789ab", "0123456789ab"},
      {"x.0123456789abc", ""},
      {"\xC3\x89t\xC3\xA9.Txt", "txt"},
      // A version number at the end is not the kind of file.
      {"libfoo.so.1.2", "so"},
      {"libc.so.6", "so"},
      {"libstdc++.so.6.0.30", "so"},
      {"data.tar.gz.1", "gz"},
      {"backup.001", ""},
      {"1.2.3", ""},
      {"photo.2024.jpg", "jpg"},
      {"video.mp4", "mp4"},
      {"archive.7z", "7z"},
      {".", ""},
      {"", ""},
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

// A folder of 350 files of sizes 1 to 350 (61,425 bytes in all).
HeldTree long_folder() {
  std::vector<std::string> lines = {"N\t0\td\t61425\t350\t1\t/long"};
  for (int k = 1; k <= 350; ++k) lines.push_back("N\t1\tf\t" + std::to_string(k) + "\t1\t0\tf" + std::to_string(k));
  return read_tree(lines);
}

TEST(WindowNodes, EveryChildDownToAPixelAndTheRestAtItsTrueSize) {
  HeldTree tree = long_folder();
  // On a map of 61,425 pixels, each file has a pixel per byte: all are drawn.
  std::string all = node_json(tree, 0, 1, 0, {Measure::Disk, 61425});
  EXPECT_NE(all.find("\"name\":\"f1\""), std::string::npos);
  EXPECT_NE(all.find("\"rest_count\":0,\"rest_size\":0,"), std::string::npos) << all.substr(all.size() - 80);
  // On 10,000 pixels a byte is 0.163 pixels: files 7 to 350 get a pixel or
  // more, the six smallest (21 bytes) are one tile of their true size.
  std::string first = node_json(tree, 0, 1, 0, {Measure::Disk, 10000});
  EXPECT_NE(first.find("\"name\":\"f7\""), std::string::npos);
  EXPECT_EQ(first.find("\"name\":\"f6\""), std::string::npos);
  EXPECT_NE(first.find("\"rest_count\":6,\"rest_size\":21,\"rest_apparent\":21}"), std::string::npos)
      << first.substr(first.size() - 80);
  // The next page has the whole map for the six.
  std::string second = node_json(tree, 0, 1, 344, {Measure::Disk, 10000});
  EXPECT_NE(second.find("\"offset\":344,\"offset_size\":61404,"), std::string::npos);
  EXPECT_NE(second.find("\"name\":\"f1\""), std::string::npos);
  EXPECT_EQ(second.find("\"name\":\"f7\""), std::string::npos);
  EXPECT_NE(second.find("\"rest_count\":0,\"rest_size\":0,"), std::string::npos);
  std::string past = node_json(tree, 0, 1, 1000);
  EXPECT_NE(past.find("\"children\":[],\"rest_count\":0,\"rest_size\":0,"), std::string::npos) << past;
}

TEST(WindowNodes, ABudgetOfNodesHowEverWideAndDeep) {
  // 40 folders of 400 files each: 16,040 tiles would be a pixel or more.
  std::vector<std::string> lines = {"N\t0\td\t16000000\t16000\t1\t/wide"};
  for (int d = 0; d < 40; ++d) {
    lines.push_back("N\t1\td\t400000\t400\t1\td" + std::to_string(d));
    for (int f = 0; f < 400; ++f) lines.push_back("N\t2\tf\t1000\t1\t0\tf" + std::to_string(f));
  }
  HeldTree tree = read_tree(lines);
  std::string answer = node_json(tree, 0, 3);
  std::size_t nodes = 0;
  for (std::size_t at = answer.find("\"has_children\""); at != std::string::npos;
       at = answer.find("\"has_children\"", at + 1)) {
    ++nodes;
  }
  EXPECT_EQ(nodes, 1 + NODE_BUDGET);
  // The budget is shared in proportion to the folders' areas: each of the
  // 40 gets about 149 of its files drawn, its other 251 one tile of their
  // true size.
  std::vector<std::uint64_t> rests;
  for (std::size_t at = answer.find("\"rest_count\":"); at != std::string::npos;
       at = answer.find("\"rest_count\":", at + 1)) {
    rests.push_back(std::stoull(answer.substr(at + 13)));
  }
  ASSERT_EQ(rests.size(), 41u);
  EXPECT_EQ(rests.back(), 0u);  // the root's, written last
  for (std::size_t k = 0; k + 1 < rests.size(); ++k) {
    EXPECT_GE(rests[k], 249u);
    EXPECT_LE(rests[k], 252u);
  }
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
