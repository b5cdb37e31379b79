#include "frontend/model/tree_diff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/model/export_format.h"
#include "model/model_fixture.h"

namespace hsc::app {
namespace {

std::shared_ptr<const HeldTree> tree_of(const std::vector<std::string>& lines) {
  return std::make_shared<const HeldTree>(testing::tree_from_nodes({lines.begin(), lines.end()}));
}

// Last week: docs holds a report; cache, old.iso and same/ exist; a file
// "swap" is a file.
const std::vector<std::string> OLDER = {
    "N\t0\td\t10000\t6\t1\t/home",
    "N\t1\td\t3000\t2\t1\tdocs",
    "N\t2\tf\t1000\t1\t0\treport",
    "N\t2\tf\t2000\t1\t0\tnotes",
    "N\t1\td\t4000\t1\t1\tcache",
    "N\t2\tf\t4000\t1\t0\tblob",
    "N\t1\tf\t1000\t1\t0\told.iso",
    "N\t1\td\t1000\t1\t1\tsame",
    "N\t2\tf\t1000\t1\t0\tstill",
    "N\t1\tf\t1000\t1\t0\tswap",
};
// Today: the report grew, the cache shrank, old.iso is gone, a new folder
// holds a video, same/ is as it was, and "swap" became a folder.
const std::vector<std::string> NEWER = {
    "N\t0\td\t20500\t7\t1\t/home",
    "N\t1\td\t5000\t2\t1\tdocs",
    "N\t2\tf\t3000\t1\t0\treport",
    "N\t2\tf\t2000\t1\t0\tnotes",
    "N\t1\td\t500\t1\t1\tcache",
    "N\t2\tf\t500\t1\t0\tblob",
    "N\t1\td\t12000\t1\t1\tvideos",
    "N\t2\tf\t12000\t1\t0\tclip.mp4",
    "N\t1\td\t1000\t1\t1\tsame",
    "N\t2\tf\t1000\t1\t0\tstill",
    "N\t1\td\t2000\t1\t1\tswap",
    "N\t2\tf\t2000\t1\t0\tpart",
};

struct Row {
  std::string name;
  std::int64_t growth;
  Change change;
};

std::vector<Row> rows(const TreeDiff& diff, const std::vector<DiffItem>& items) {
  std::vector<Row> out;
  for (const DiffItem& d : items) out.push_back({std::string(diff.name(d)), d.growth, d.change});
  return out;
}

bool operator==(const Row& a, const Row& b) { return a.name == b.name && a.growth == b.growth && a.change == b.change; }
void PrintTo(const Row& r, std::ostream* os) { *os << r.name << " " << r.growth << " " << change_name(r.change); }

TEST(TreeDiff, ListsWhatChangedTheLargestChangeFirst) {
  TreeDiff diff(tree_of(OLDER), tree_of(NEWER));
  EXPECT_EQ(diff.root().growth, 10500);
  EXPECT_EQ(diff.root().change, Change::Grew);
  // same/ is left out; equal changes go by name; a file that became a folder is one gone and one new.
  std::vector<Row> expected = {
      {"videos", 12000, Change::New},   {"cache", -3500, Change::Shrank}, {"docs", 2000, Change::Grew},
      {"swap", 2000, Change::New},      {"old.iso", -1000, Change::Removed}, {"swap", -1000, Change::Removed},
  };
  EXPECT_EQ(rows(diff, diff.changed_children(diff.root())), expected);
  // 2000 + 3500 + 12000 + 1000 + 1000 + 2000: each byte where it changed.
  EXPECT_EQ(diff.changed_bytes(), 21500u);
  EXPECT_EQ(diff.new_count(), 2u);
  EXPECT_EQ(diff.removed_count(), 2u);

  std::vector<DiffItem> top = diff.changed_children(diff.root());
  EXPECT_EQ(rows(diff, diff.changed_children(top[2])), (std::vector<Row>{{"report", 2000, Change::Grew}}));
  EXPECT_FALSE(diff.has_changed_children(diff.changed_children(top[2])[0]));

  std::vector<Row> biggest = {{"videos", 12000, Change::New},  {"blob", -3500, Change::Shrank},
                              {"swap", 2000, Change::New},     {"report", 2000, Change::Grew},
                              {"old.iso", -1000, Change::Removed}, {"swap", -1000, Change::Removed}};
  std::vector<Row> got = rows(diff, diff.biggest());
  // Equal sizes of change may come in either order.
  std::sort(got.begin() + 2, got.begin() + 4, [](const Row& a, const Row& b) { return a.name < b.name; });
  std::sort(got.begin() + 4, got.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  std::sort(biggest.begin() + 2, biggest.begin() + 4, [](const Row& a, const Row& b) { return a.name < b.name; });
  EXPECT_EQ(got, biggest);
}

TEST(TreeDiff, CountsTheBytesChangedInEachItem) {
  // In mixed/, one file grew as much as another shrank, and a file was
  // renamed: the folder's size is the same, yet 2,400 bytes changed in it.
  TreeDiff diff(tree_of({"N\t0\td\t4700\t4\t1\t/t", "N\t1\td\t3700\t3\t1\tmixed", "N\t2\tf\t1000\t1\t0\ta.bin",
                         "N\t2\tf\t2000\t1\t0\tb.bin", "N\t2\tf\t700\t1\t0\tc.old", "N\t1\tf\t1000\t1\t0\tgone.iso"}),
                tree_of({"N\t0\td\t3900\t3\t1\t/t", "N\t1\td\t3700\t3\t1\tmixed", "N\t2\tf\t1500\t1\t0\ta.bin",
                         "N\t2\tf\t1500\t1\t0\tb.bin", "N\t2\tf\t700\t1\t0\tc.new", "N\t1\tf\t200\t1\t0\tlog"}));
  struct Case {
    std::string name;
    std::int64_t growth;
    std::uint64_t changed;
  };
  // Listed by growth, so mixed/ comes last.
  std::vector<Case> cases = {{"gone.iso", -1000, 1000}, {"log", 200, 200}, {"mixed", 0, 2400}};
  std::vector<DiffItem> top = diff.changed_children(diff.root());
  ASSERT_EQ(top.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_EQ(diff.name(top[k]), cases[k].name);
    EXPECT_EQ(top[k].growth, cases[k].growth);
    EXPECT_EQ(diff.changed_bytes(top[k]), cases[k].changed);
  }
  EXPECT_EQ(diff.changed_bytes(diff.root()), 3600u);
  EXPECT_EQ(diff.changed_bytes(diff.root()), diff.changed_bytes());
  for (const DiffItem& d : diff.changed_children(top[2])) {
    EXPECT_EQ(diff.changed_bytes(d), d.growth < 0 ? static_cast<std::uint64_t>(-d.growth) : static_cast<std::uint64_t>(d.growth));
  }

  // Every folder of the larger pair holds what changed below it.
  TreeDiff home(tree_of(OLDER), tree_of(NEWER));
  EXPECT_EQ(home.changed_bytes(home.root()), home.changed_bytes());
  for (const DiffItem& d : home.changed_children(home.root())) {
    SCOPED_TRACE(std::string(home.name(d)));
    std::uint64_t below = 0;
    for (const DiffItem& c : home.changed_children(d)) below += home.changed_bytes(c);
    std::uint64_t size = d.growth < 0 ? static_cast<std::uint64_t>(-d.growth) : static_cast<std::uint64_t>(d.growth);
    EXPECT_EQ(home.changed_bytes(d), home.has_changed_children(d) ? below : size);
  }
}

TEST(TreeDiff, IdsLeadBackToTheRootFromEitherScan) {
  TreeDiff diff(tree_of(OLDER), tree_of(NEWER));
  std::vector<DiffItem> top = diff.changed_children(diff.root());
  const DiffItem& removed = top[4];
  ASSERT_EQ(diff.name(removed), "old.iso");
  EXPECT_TRUE(diff.valid(removed.id));
  EXPECT_EQ(diff.item(removed.id).change, Change::Removed);
  std::vector<DiffItem> path = diff.ancestors(removed.id);
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].id, 0u);
  EXPECT_EQ(path[1].id, removed.id);
  // An older node that has a partner is known by the newer one's id only.
  EXPECT_FALSE(diff.valid(diff.newer().count() + 1));
  EXPECT_FALSE(diff.valid(diff.newer().count() + diff.older().count()));
}

TEST(TreeDiff, TheSameScanHasNoChange) {
  TreeDiff diff(tree_of(OLDER), tree_of(OLDER));
  EXPECT_EQ(diff.root().growth, 0);
  EXPECT_TRUE(diff.changed_children(diff.root()).empty());
  EXPECT_EQ(diff.changed_bytes(), 0u);
  EXPECT_TRUE(diff.biggest().empty());
}

std::shared_ptr<const HeldTree> read(const std::string& meta, const std::string& entries) {
  std::string error;
  std::optional<LoadedScan> scan = read_export("[1,2," + meta + ",[{\"name\":\"/h\",\"dsize\":4096}," + entries + "]]", error);
  EXPECT_TRUE(scan) << error;
  return std::make_shared<const HeldTree>(scan ? std::move(scan->tree) : HeldTree{});
}

// A file is compared by its own size whichever name holds its bytes; a new
// name of a file is new and adds nothing; a file that grew grew.
TEST(TreeDiff, FilesOfSeveralNamesChangeOnlyWhenTheirBytesDo) {
  const std::string link = ",\"ino\":5,\"hlnkc\":true";
  TreeDiff diff(read("{}", "{\"name\":\"a\",\"dsize\":8192" + link + ",\"nlink\":2},"
                          "{\"name\":\"b\",\"dsize\":8192" + link + ",\"nlink\":2},{\"name\":\"log\",\"dsize\":4096}"),
                // Listed in another order, so that b holds the bytes now.
                read("{}", "{\"name\":\"b\",\"dsize\":8192" + link + ",\"nlink\":3},"
                          "{\"name\":\"a\",\"dsize\":8192" + link + ",\"nlink\":3},"
                          "[{\"name\":\"new\"},{\"name\":\"c\",\"dsize\":8192" + link + ",\"nlink\":3}],"
                          "{\"name\":\"log\",\"dsize\":8192}"));
  EXPECT_EQ(diff.root().growth, 4096);
  std::vector<Row> expected = {{"log", 4096, Change::Grew}, {"new", 0, Change::New}};
  EXPECT_EQ(rows(diff, diff.changed_children(diff.root())), expected);
  EXPECT_EQ(rows(diff, diff.changed_children(diff.changed_children(diff.root())[1])),
            (std::vector<Row>{{"c", 0, Change::New}}));
  EXPECT_EQ(diff.changed_bytes(), 4096u);
  EXPECT_EQ(diff.new_count(), 1u);
  EXPECT_EQ(diff.removed_count(), 0u);

  // Names in two folders, listed in another order (as another tool lists
  // them): the bytes stay where the older scan held them, and nothing
  // changed, in any folder.
  const std::string a_then = "{\"name\":\"a\",\"dsize\":8192" + link + ",\"nlink\":2}";
  const std::string sub = "[{\"name\":\"sub\",\"dsize\":4096},{\"name\":\"a2\",\"dsize\":8192" + link + ",\"nlink\":2}]";
  for (bool older_first : {true, false}) {
    SCOPED_TRACE(older_first);
    std::shared_ptr<const HeldTree> one = read("{}", a_then + "," + sub), other = read("{}", sub + "," + a_then);
    ASSERT_NE(one->node(1).flags & NODE_LINK, other->node(3).flags & NODE_LINK);  // "a" in each
    TreeDiff same(older_first ? one : other, older_first ? other : one);
    EXPECT_EQ(same.root().growth, 0);
    EXPECT_TRUE(same.changed_children(same.root()).empty()) << same.name(same.changed_children(same.root())[0]);
    EXPECT_EQ(same.changed_bytes(), 0u);
  }
}

// A scan saved when each folder's smaller files were grouped, against one
// of every file, either way round: the files that could have been in the
// group are compared with it; a large file is new or removed as ever.
TEST(TreeDiff, AGroupOfSmallerFilesIsComparedWithTheFilesItStoodFor) {
  const std::string old_meta = "{\"progname\":\"hoardscanner\",\"progver\":\"2.5.0\"}";
  const std::string new_meta = "{\"progname\":\"hoardscanner\",\"hsc_every_file\":true}";
  const std::string grouped =
      "[{\"name\":\"docs\",\"dsize\":4096},{\"name\":\"report\",\"dsize\":100000},"
      "{\"name\":\"\xE2\x80\xA6\",\"dsize\":9000,\"hsc_kind\":\"small_files\",\"hsc_files\":3}],"
      "[{\"name\":\"plain\"},{\"name\":\"p\",\"dsize\":100}]";
  const std::string every =
      "[{\"name\":\"docs\",\"dsize\":4096},{\"name\":\"report\",\"dsize\":100000},"
      "{\"name\":\"a\",\"dsize\":3000},{\"name\":\"b\",\"dsize\":4000},{\"name\":\"c\",\"dsize\":2500},"
      "{\"name\":\"video\",\"dsize\":200000}],"
      "[{\"name\":\"plain\"},{\"name\":\"p\",\"dsize\":100},{\"name\":\"q\",\"dsize\":50}]";
  struct Case {
    std::string name;
    bool older_grouped;
    std::vector<Row> docs;
    std::uint64_t changed, new_items, removed_items;
  } cases[] = {
      {"the older grouped", true,
       {{"video", 200000, Change::New}, {"\xE2\x80\xA6", 500, Change::Grew}}, 200000 + 500 + 50, 2, 0},
      {"the newer grouped", false,
       {{"video", -200000, Change::Removed}, {"\xE2\x80\xA6", -500, Change::Shrank}}, 200000 + 500 + 50, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<const HeldTree> g = read(old_meta, grouped), e = read(new_meta, every);
    ASSERT_TRUE(g->grouped());
    ASSERT_FALSE(e->grouped());
    TreeDiff diff(c.older_grouped ? g : e, c.older_grouped ? e : g);
    EXPECT_TRUE(diff.groups_compared());
    std::vector<DiffItem> top = diff.changed_children(diff.root());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(diff.name(top[0]), "docs");
    EXPECT_EQ(rows(diff, diff.changed_children(top[0])), c.docs);
    // A folder with no group: its new or removed files one by one.
    std::int64_t sign = c.older_grouped ? 1 : -1;
    EXPECT_EQ(rows(diff, diff.changed_children(top[1])),
              (std::vector<Row>{{"q", sign * 50, c.older_grouped ? Change::New : Change::Removed}}));
    EXPECT_EQ(diff.changed_bytes(), c.changed);
    EXPECT_EQ(diff.new_count(), c.new_items);
    EXPECT_EQ(diff.removed_count(), c.removed_items);
    EXPECT_EQ(diff.changed_bytes(diff.root()), diff.changed_bytes());
    DiffItem group = diff.changed_children(top[0])[1];
    EXPECT_EQ(diff.old_size(group), c.older_grouped ? 9000u : 9500u);
    EXPECT_EQ(diff.new_size(group), c.older_grouped ? 9500u : 9000u);
  }
  // Two grouped scans compare their groups with each other.
  TreeDiff both(read(old_meta, grouped), read(old_meta, grouped));
  EXPECT_FALSE(both.groups_compared());
  EXPECT_TRUE(both.changed_children(both.root()).empty());
}

}  // namespace
}  // namespace hsc::app
