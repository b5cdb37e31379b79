// The model read from the agent's stream of every entry: folders listed in
// whatever order the workers reached them, laid out depth first; each file
// counted once however many names it has; what the volume uses beyond the
// entries shown as hidden space; and streams that are not one scan refused.
#include "frontend/model/entry_reader.h"

#include "frontend/model/tree_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc::app {
namespace {

// Feeds the lines until one is refused, then finishes in either case. The error is fetched last
// because some faults, such as a missing end record, show up only in finish().
std::optional<HeldTree> read(const std::vector<std::string>& lines, std::string* error = nullptr) {
  EntryReader reader;
  for (const std::string& line : lines) {
    if (!reader.take(line)) break;
  }
  std::optional<HeldTree> tree = reader.finish();
  if (error) *error = reader.error();
  return tree;
}

std::vector<std::string> names(const HeldTree& tree, const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> out;
  for (std::uint32_t i : ids) out.emplace_back(tree.name(i));
  return out;
}

// Builds one entry record: kind, size on disk, length, device, file id, link count, modified time
// in seconds, changed time in nanoseconds, name. Tabs separate the fields, so a tab or backslash
// in the name must already be escaped by the caller.
std::string entry(char kind, std::uint64_t size, std::uint64_t length, std::uint64_t id, std::uint64_t links,
                  const std::string& name, std::int64_t modified = 1700000000) {
  // The extra 5 nanoseconds make the changed time differ from the modified time by more than its
  // unit, so a reader that derived one from the other would be noticed.
  return std::string("E\t") + kind + "\t" + std::to_string(size) + "\t" + std::to_string(length) + "\t66305\t" +
         std::to_string(id) + "\t" + std::to_string(links) + "\t" + std::to_string(modified) + "\t" +
         std::to_string(modified * 1000000000 + 5) + "\t" + name;
}

// /data holds a/ (x and sub/ with deep) and b; b/ is listed before a/'s sub,
// as a second worker may list it. deep and x are one file with two names.
const std::vector<std::string> STREAM = {
    entry('d', 4096, 4096, 2, 4, "/data"),
    "P\t0\t0\t0",
    "L\t0\t1",
    entry('d', 4096, 4096, 10, 3, "a"),  // folder 1
    entry('f', 8192, 5000, 11, 1, "b"),
    "L\t1\t1",
    entry('d', 4096, 4096, 12, 2, "sub"),  // folder 2
    entry('f', 12288, 10000, 13, 2, "x"),
    "P\t3\t20480\t0",
    "L\t2\t3",
    entry('f', 12288, 10000, 13, 2, "deep\\tname\\\\"),
    "P\t4\t32768\t0",
    "D",
};

TEST(EntryReader, LaysTheFoldersOutDepthFirstAndCountsEachFileOnce) {
  EntryReader reader;
  for (const std::string& line : STREAM) ASSERT_TRUE(reader.take(line)) << line << ": " << reader.error();
  // These figures are those of the latest progress record, not a count of the entries read: the
  // record says 4 files, while the finished tree holds 3 file nodes.
  EXPECT_EQ(reader.counts().files, 4u);
  EXPECT_EQ(reader.counts().bytes, 32768u);
  std::optional<HeldTree> read = reader.finish();
  ASSERT_TRUE(read) << reader.error();
  const HeldTree& tree = *read;
  ASSERT_EQ(tree.count(), 6u);
  // Node ids follow the depth-first layout, not the order of arrival: b came before sub in the
  // stream but ends up last. The name of node 3 has its escapes resolved into a real tab and one
  // backslash.
  EXPECT_EQ(names(tree, {0, 1, 2, 3, 4, 5}),
            (std::vector<std::string>{"/data", "a", "sub", "deep\tname\\", "x", "b"}));
  EXPECT_EQ(names(tree, tree.children(0)), (std::vector<std::string>{"a", "b"}));
  // The path runs from the root down and includes the node itself.
  EXPECT_EQ(tree.ancestors(3), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(tree.parent(4), 1u);
  EXPECT_EQ(tree.device(), 66305u);

  // deep comes first in the tree's order, so it holds the bytes; x is a
  // further name and adds nothing above it. Both are files.
  EXPECT_EQ(tree.node(3).flags & NODE_LINK, 0);
  // x arrived before deep in the stream, so the choice of which name holds the bytes depends on
  // the final layout and not on arrival.
  EXPECT_EQ(tree.node(4).flags & NODE_LINK, NODE_LINK);
  EXPECT_EQ(tree.node(4).size, 12288u);  // its own facts stay
  EXPECT_EQ(tree.node(2).size, 4096u + 12288u);
  EXPECT_EQ(tree.node(1).size, 4096u + 4096u + 12288u);
  // Each folder's own 4096 bytes count too, and the shared 12288 only once: 3 × 4096 + 12288 +
  // 8192 = 32768.
  EXPECT_EQ(tree.node(0).size, 4096u + 4096u + 4096u + 12288u + 8192u);
  EXPECT_EQ(tree.node(0).apparent, 4096u * 3 + 10000u + 5000u);
  // Unlike the bytes, the number of files includes both names of the shared file: deep, x and b.
  EXPECT_EQ(tree.node(0).files, 3u);
  EXPECT_EQ(tree.node(1).files, 2u);

  // The flags value 3 in the listing record of sub sets this mark. It stays on that folder and
  // does not pass to its parent a, whose value was 1.
  EXPECT_EQ(tree.node(2).flags & NODE_DENIED, NODE_DENIED);
  EXPECT_EQ(tree.node(1).flags & NODE_DENIED, 0);
  EXPECT_EQ(tree.node(5).file_id, 11u);
  EXPECT_EQ(tree.node(5).links, 1u);
  EXPECT_EQ(tree.node(5).modified, 1700000000);
  EXPECT_EQ(tree.node(5).changed, 1700000000000000005);
  // The end is one past the last node of the subtree, so a node and all below it are the ids from
  // its own up to end: for a, ids 1 to 4 and end 5.
  EXPECT_EQ(tree.node(0).end, 6u);
  EXPECT_EQ(tree.node(1).end, 5u);
}

// An entry left out by an exclusion is a node of its own: no folder number
// (the next folder is still 1), no size, no file counted, and it shows in
// the lists' counts.
TEST(EntryReader, EntriesLeftOutAreHeldAndCountedApart) {
  // Folder numbers in the listing records and node ids are separate: a is folder 1, because
  // node_modules takes no folder number, but it is node 2, because node_modules does take a node.
  std::optional<HeldTree> tree = read({
      entry('d', 4096, 4096, 2, 3, "/data"),
      "L\t0\t1",
      entry('x', 0, 0, 20, 2, "node_modules"),
      entry('d', 4096, 4096, 10, 2, "a"),  // folder 1
      entry('x', 0, 0, 21, 1, "core.o"),
      "L\t1\t1",
      entry('f', 8192, 5000, 11, 1, "b"),
      entry('x', 0, 0, 22, 1, "c.o"),
      "P\t1\t12288\t0",
      "D",
  });
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->count(), 6u);
  EXPECT_EQ(names(*tree, tree->children(0)), (std::vector<std::string>{"node_modules", "a", "core.o"}));
  EXPECT_EQ(names(*tree, tree->children(2)), (std::vector<std::string>{"b", "c.o"}));
  for (std::uint32_t i : {1u, 4u, 5u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tree->node(i).kind, NodeKind::Excluded);
    EXPECT_EQ(tree->node(i).size, 0u);
    EXPECT_EQ(tree->node(i).files, 0u);
    EXPECT_EQ(tree->node(i).end, i + 1);
  }
  EXPECT_EQ(tree->node(0).files, 1u);
  EXPECT_EQ(tree->node(0).size, 4096u + 4096u + 8192u);
  // Leaving entries out on purpose does not mark their folder as one that could not be read in
  // full.
  EXPECT_EQ(tree->node(0).flags & NODE_DENIED, 0);
  EXPECT_EQ(tree->node(2).flags & NODE_DENIED, 0);
  TreeList left = excluded_entries(*tree, 10);
  EXPECT_EQ(left.count, 3u);
  EXPECT_EQ(names(*tree, left.ids), (std::vector<std::string>{"node_modules", "c.o", "core.o"}));
  // The last argument caps how many ids are returned.
  EXPECT_EQ(excluded_entries(*tree, 1).ids.size(), 1u);
  // Only direct children are counted: a is the one folder, node_modules and core.o are the two
  // left out, and c.o inside a does not appear.
  TreeList items = folder_items(*tree, 0, 0, 10);
  EXPECT_EQ(items.count, 3u);
  EXPECT_EQ(items.folders, 1u);
  EXPECT_EQ(items.excluded, 2u);
}

TEST(EntryReader, ShowsWhatTheVolumeUsesBeyondItsEntriesAsHiddenSpace) {
  // The third number of the progress record is what the volume uses in all. The entries account
  // for 4096 + 8192 = 12288 bytes, so 100000 - 12288 = 87712 are left to show as hidden. Where
  // that number is 0, as in the streams above, no hidden nodes are added.
  std::optional<HeldTree> tree = read({entry('d', 4096, 4096, 2, 3, "/"), "L\t0\t1", entry('f', 8192, 10, 12, 1, "f"),
                                       "P\t1\t12288\t100000", "D"});
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->count(), 4u);
  // Hidden space is added as the last child of the root, with one child of its own that names the
  // cause. Both lie inside the root's range of ids, so its total rises to the full 100000.
  EXPECT_EQ(names(*tree, tree->children(0)), (std::vector<std::string>{"f", "Hidden space"}));
  EXPECT_EQ(tree->node(2).kind, NodeKind::Hidden);
  EXPECT_EQ(tree->node(3).size, 100000u - 12288u);
  EXPECT_EQ(tree->name(3), "Unreadable folders and file system data");
  EXPECT_EQ(tree->node(0).size, 100000u);
  EXPECT_EQ(tree->node(0).end, 4u);
  EXPECT_EQ(tree->node(2).end, 4u);
}

// A volume's root says which way its scan went; the words stay through the
// progress records that follow.
TEST(EntryReader, KeepsTheWayTheScanWent) {
  EntryReader reader;
  // The elements of a braced list in a range-for must share one type, hence the explicit
  // std::string around the literals.
  for (std::string line : {entry('d', 4096, 4096, 2, 3, "C:\\"), std::string("P\t0\t0\t100000"),
                           std::string("W\twalked the folders: a record torn by a write, record 1234")}) {
    ASSERT_TRUE(reader.take(line)) << reader.error();
  }
  EXPECT_EQ(reader.counts().way, "walked the folders: a record torn by a write, record 1234");
  // A later progress record replaces the counts, files going from 0 to 1, but must leave the way
  // untouched.
  ASSERT_TRUE(reader.take("P\t1\t12288\t100000"));
  EXPECT_EQ(reader.counts().way, "walked the folders: a record torn by a write, record 1234");
  EXPECT_EQ(reader.counts().files, 1u);
  EntryReader plain;
  ASSERT_TRUE(plain.take("P\t0\t0\t0"));
  EXPECT_EQ(plain.counts().way, "");
}

TEST(EntryReader, AFolderNeverListedIsNotReadInFull) {
  // The root was listed, but with the flags value 3, and nothing came from it. The tree is still
  // built, with the root as its one node.
  std::optional<HeldTree> tree =
      read({entry('d', 0, 0, 0, 0, "/gone"), "L\t0\t3", "D"});
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->count(), 1u);
  EXPECT_EQ(tree->node(0).flags & NODE_DENIED, NODE_DENIED);
  // Here the inner folder has no listing record at all. The stream is accepted as complete, and
  // the folder is marked just as if its listing had failed.
  tree = read({entry('d', 4096, 0, 1, 2, "/r"), "L\t0\t1", entry('d', 4096, 0, 2, 2, "never"), "D"});
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->node(1).flags & NODE_DENIED, NODE_DENIED);
}

TEST(EntryReader, RefusesStreamsThatAreNotOneScan) {
  // A valid first entry, so that in the cases beginning with it the refusal comes from what
  // follows.
  const std::string root = entry('d', 1, 1, 1, 1, "/r");
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    std::string error;
  };
  // The first two cases hold no bad line, so only finish() can refuse them. The others break a
  // rule of order, such as a listing before its folder was found, or the form of a record, such as
  // an entry with one field too few.
  const Case cases[] = {
      {"nothing", {}, "the agent's scan ended before its end record"},
      {"no end", {root, "L\t0\t1"}, "the agent's scan ended before its end record"},
      {"no folder", {"P\t1\t2\t0", "D"}, "the scan ended without its folder"},
      {"a file first", {entry('f', 1, 1, 1, 1, "x")}, "the scan's first entry is not its folder"},
      {"an entry before any listing", {root, entry('f', 1, 1, 2, 1, "x")}, "the scan gave an entry outside any folder"},
      {"a folder never found", {root, "L\t1\t1"}, "the scan listed a folder it had not found, or one folder twice"},
      {"one folder twice", {root, "L\t0\t1", "L\t0\t1"}, "the scan listed a folder it had not found, or one folder twice"},
      {"a listing before the folder", {"L\t0\t1"}, "the scan listed a folder it had not found, or one folder twice"},
      {"odd flags", {root, "L\t0\t2"}, "the agent gave a folder record that cannot be read"},
      {"an unknown kind", {"E\tq\t1\t1\t1\t1\t1\t0\t0\tr"}, "the agent gave an entry record that cannot be read"},
      {"a negative size", {"E\td\t-1\t1\t1\t1\t1\t0\t0\tr"}, "the agent gave an entry record that cannot be read"},
      {"missing fields", {"E\td\t1\t1\t1\t1\t1\t0\tr"}, "the agent gave an entry record that cannot be read"},
      {"a progress record cut short", {"P\t1\t1"}, "the agent gave a progress record that cannot be read"},
      {"a record after the end", {root, "L\t0\t1", "D", "P\t1\t1\t0"}, "the agent wrote on after the end of its scan"},
      {"another record", {"N\t0\td\t1\t1\t1\tr"}, "the agent gave a record of an unknown kind"},
      {"an end with fields", {root, "L\t0\t1", "D\t1"}, "the agent gave a record of an unknown kind"},
      {"a way in two fields", {root, "W\tread\tthe file table"},
       "the agent gave a record of the scan's way that cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string error;
    EXPECT_FALSE(read(c.lines, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(EntryReader, HoldsAMillionNodesInAtMost64BytesEach) {
  // The shape of the benchmark tree: folders of one folder of one file.
  EntryReader reader;
  ASSERT_TRUE(reader.take(entry('d', 4096, 4096, 1, 2, "/big")));
  ASSERT_TRUE(reader.take("L\t0\t1"));
  for (int a = 0; a < 500; ++a) ASSERT_TRUE(reader.take(entry('d', 4096, 4096, 10 + a, 2, "d" + std::to_string(a))));
  // Folder numbers run in order of arrival: 0 is the root, 1 to 500 are the d folders, and 501 is
  // the first s folder. File ids are kept distinct, so no file is taken for another name of an
  // earlier one.
  std::uint64_t id = 1000, folder = 501;
  for (int a = 0; a < 500; ++a) {
    ASSERT_TRUE(reader.take("L\t" + std::to_string(a + 1) + "\t1"));
    for (int b = 0; b < 1000; ++b) ASSERT_TRUE(reader.take(entry('d', 4096, 4096, ++id, 2, "s" + std::to_string(b))));
  }
  // A listing may only name a folder already found, so the files come in a third pass, once all
  // 500,000 s folders, numbered 501 to 500500, are known.
  for (std::uint64_t f = 501; f < folder + 500000; ++f) {
    ASSERT_TRUE(reader.take("L\t" + std::to_string(f) + "\t1"));
    ASSERT_TRUE(reader.take(entry('f', 4096, 100, ++id, 1, "file.txt")));
  }
  // No progress record was sent; the end record is enough for the scan to count as complete.
  ASSERT_TRUE(reader.take("D"));
  std::optional<HeldTree> tree = reader.finish();
  ASSERT_TRUE(tree) << reader.error();
  // One root, 500 d folders, 500,000 s folders and 500,000 files.
  EXPECT_EQ(tree->count(), 1000501u);
  EXPECT_LE(tree->held_bytes() / tree->count(), 64u);
  EXPECT_EQ(tree->node(0).files, 500000u);
}

}  // namespace
}  // namespace hsc::app
