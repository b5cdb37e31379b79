/*
 * Checks that a scan tree written as JSON, plain or gzip-compressed, reads back unchanged, and
 * that text from other tools or damaged text gives a tree or a stated reason. Trees are made by
 * feeding tab-separated records to a TreeReader; export_json turns a tree into text, and
 * read_export turns text back into a tree plus facts such as folder, time and totals.
 * read_export_facts gets the same facts from the front part of the bytes. On a refusal read_export
 * returns an empty optional and puts the reason in the string passed in.
 */
#include "frontend/saved/export_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/saved/gzip.h"
#include "frontend/window/tree_edit.h"

namespace hsc::app {
namespace {

// Each refused record is reported with its text and the reader's reason, and reading goes on, so
// one run shows every bad line of a sample. take_tree comes last, after finish has judged the
// whole stream.
HeldTree read_tree(const std::vector<std::string>& lines) {
  TreeReader reader;
  for (const std::string& line : lines) EXPECT_TRUE(reader.take(line)) << line << ": " << reader.error();
  EXPECT_TRUE(reader.finish()) << reader.error();
  return reader.take_tree();
}

// Every kind of node the scan makes, names a reader must keep whole, a
// denied folder and a hidden node with a child of its own.
const std::vector<std::string> SAMPLE = {
    "N\t0\td\t19000\t57\t1\t/data",
    "N\t1\td\t9000\t5\t1\ta \"quoted\" \\\\ back",
    "N\t2\tf\t1000\t1\t0\tx\\ttab\\nline",
    "N\t2\td\t4096\t0\t3\tdenied",
    "N\t2\ts\t3904\t4\t8\t\xE2\x80\xA6",
    "N\t1\tf\t2000\t1\t0\tdon't/../slash",
    "N\t1\ts\t6000\t51\t8\t\xE2\x80\xA6",
    "N\t1\td\t0\t0\t1\tempty",
    "N\t1\th\t2000\t0\t0\tHidden space",
    "N\t2\th\t2000\t0\t0\tUnreadable folders and file system data",
};

// Nodes are compared by position, so both trees must hold them in the same order, each folder
// followed by what is inside it. Equal end values then mean equal nesting.
void expect_same_tree(const HeldTree& a, const HeldTree& b) {
  // Asserted, which leaves this helper at once on a mismatch; going on could ask the shorter tree
  // for a node it does not have.
  ASSERT_EQ(a.count(), b.count());
  for (std::uint32_t i = 0; i < a.count(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    EXPECT_EQ(a.name(i), b.name(i));
    EXPECT_EQ(a.node(i).size, b.node(i).size);
    EXPECT_EQ(a.node(i).files, b.node(i).files);
    EXPECT_EQ(a.node(i).end, b.node(i).end);
    EXPECT_EQ(a.node(i).kind, b.node(i).kind);
    EXPECT_EQ(a.node(i).flags, b.node(i).flags);
  }
}

TEST(ExportFormat, ATreeComesBackWholePlainAndCompressed) {
  HeldTree tree = read_tree(SAMPLE);
  std::string json = export_json(tree, 1714572189);
  // Folders hold only their own bytes: the root's own part is 19000 less
  // its entries'.
  EXPECT_TRUE(json.starts_with("[1,2,{\"progname\":\"hoardscanner\",")) << json;
  EXPECT_NE(json.find("\"timestamp\":1714572189,\"hsc_size\":19000,\"hsc_files\":57,\"hsc_nodes\":10}"),
            std::string::npos)
      << json;
  // A record carries one size, so the same 4096 is written as asize and as dsize; the flags 3 of
  // the denied folder come out as read_error.
  EXPECT_NE(json.find("{\"name\":\"denied\",\"asize\":4096,\"dsize\":4096,\"read_error\":true}"), std::string::npos)
      << json;
  for (const std::string& bytes : {json, gzip_bytes(json, 6)}) {
    std::string error;
    std::optional<LoadedScan> back = read_export(bytes, error);
    ASSERT_TRUE(back) << error;
    expect_same_tree(tree, back->tree);
    EXPECT_EQ(back->facts.folder, "/data");
    EXPECT_EQ(back->facts.time, 1714572189);
    EXPECT_EQ(back->facts.size, 19000u);
    EXPECT_EQ(back->facts.files, 57u);
    EXPECT_TRUE(back->facts.ours);

    // Half the bytes plus 200 stands for a file read only at its start: the facts have to come out
    // without the end of the document or of the compressed data. substr stops at the end, so a
    // text under 400 bytes is passed whole.
    std::optional<ScanFacts> head = read_export_facts(bytes.substr(0, bytes.size() / 2 + 200), error);
    ASSERT_TRUE(head) << error;
    EXPECT_EQ(head->folder, "/data");
    EXPECT_EQ(head->size, 19000u);
    EXPECT_EQ(head->nodes, 10u);
  }
}

TEST(ExportFormat, ANodeTakenOutIsLeftOut) {
  HeldTree tree = read_tree({"N\t0\td\t300\t2\t1\t/r", "N\t1\tf\t100\t1\t0\tkept", "N\t1\tf\t200\t1\t0\tgone"});
  // Taking out node 2 also takes its share from the folder above: 300 - 200 leaves 100 bytes and 2
  // - 1 leaves one file, as the tree read back shows.
  ASSERT_TRUE(TreeEdit::take_out(tree, 2));
  std::string json = export_json(tree, 0);
  EXPECT_EQ(json.find("gone"), std::string::npos) << json;
  std::string error;
  std::optional<LoadedScan> back = read_export(json, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tree.count(), 2u);
  EXPECT_EQ(back->tree.node(0).size, 100u);
  EXPECT_EQ(back->tree.node(0).files, 1u);
}

// What other tools write: folders as arrays with their own size, links,
// other file systems, hard links, keys we do not know, nested values in
// them.
TEST(ExportFormat, ReadsWhatOtherToolsWrite) {
  const std::string theirs =
      "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000,\"extra\":{\"a\":[1,2,{}]}},\n"
      "[{\"name\":\"/srv\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
      "[{\"name\":\"www\",\"asize\":4096,\"dsize\":4096,\"mtime\":1.5e9},\n"
      "{\"name\":\"index.html\",\"asize\":3,\"dsize\":4096,\"ino\":12,\"nlink\":2,\"hlnkc\":true}],\n"
      "{\"name\":\"link\",\"asize\":2,\"notreg\":true},\n"
      "{\"name\":\"proc\",\"excluded\":\"othfs\"},\n"
      "[{\"name\":\"locked\",\"read_error\":true}],\n"
      "{\"name\":\"f\",\"asize\":10,\"dsize\":8192,\"future\":[[[null]]]}]]";
  std::string error;
  std::optional<LoadedScan> scan = read_export(theirs, error);
  ASSERT_TRUE(scan) << error;
  const HeldTree& t = scan->tree;
  // In the order written: /srv 0, www 1, index.html 2, link 3, proc 4, locked 5, f 6.
  ASSERT_EQ(t.count(), 7u);
  // /srv's own 4096, www with its page 4096 + 4096, and f with 8192. The link gives no dsize and
  // adds nothing.
  EXPECT_EQ(t.node(0).size, 4096u + 8192 + 8192);
  EXPECT_EQ(t.node(0).files, 3u);  // index.html, link, f
  EXPECT_EQ(t.node(3).kind, NodeKind::Link);
  EXPECT_EQ(t.node(4).kind, NodeKind::Mount);
  EXPECT_EQ(t.node(5).flags, 3);
  EXPECT_EQ(scan->facts.made_by, "ncdu 1.18");
  EXPECT_FALSE(scan->facts.ours);
}

TEST(ExportFormat, HostileNamesAreKeptAsText) {
  std::string error;
  // The timestamp is the largest unsigned 64-bit number, and the last name is a lone byte FF,
  // which is not valid UTF-8.
  std::optional<LoadedScan> scan = read_export(
      "[1,0,{\"timestamp\":18446744073709551615},[{\"name\":\"/\"},{\"name\":\"../../etc/passwd\"},{\"name\":\"a\\u0000b\"},{\"name\":\"\xff\"}]]", error);
  ASSERT_TRUE(scan) << error;
  EXPECT_EQ(scan->tree.name(1), "../../etc/passwd");
  // EF BF BD is U+FFFD, which takes the place of the NUL. The literal is split because the b would
  // otherwise be read as part of the hex escape.
  EXPECT_EQ(scan->tree.name(2), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(scan->tree.name(3), "\xEF\xBF\xBD");
  EXPECT_EQ(scan->facts.time, 0) << "no time past the year 9999";
}

TEST(ExportFormat, DamagedFilesAreRefusedWithAReason) {
  std::string good = gzip_bytes(export_json(read_tree(SAMPLE), 1), 6);
  // 200,000 folders inside each other here and 300,000 open brackets below: a reader that called
  // itself for each level could run out of stack, so the depth itself has to end the read with a
  // reason.
  std::string deep = "[1,2,{},[{\"name\":\"/\"}";
  for (int i = 0; i < 200000; ++i) deep += ",[{\"name\":\"d\"}";
  std::string deep_values = "[1,2,{\"x\":" + std::string(300000, '[') + "}]";
  std::string corrupt = good;
  corrupt[corrupt.size() / 2] ^= 0x55;
  struct Case {
    std::string name, bytes, reason;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"cut gzip", good.substr(0, good.size() - 9), "its compressed data ends early"},
      {"corrupt gzip", corrupt, "compressed data is damaged"},
      {"gzip and more", good + "junk", "it holds more after its compressed data"},
      {"not JSON", "hello", "it is not JSON of the format"},
      {"another major version", "[2,0,{},[{\"name\":\"/\"}]]", "another format version (2)"},
      {"cut document", "[1,2,{},[{\"name\":\"/\"},{\"name\":\"a\"}", "it is not JSON of the format"},
      {"JSON after the end", "[1,2,{},[{\"name\":\"/\"}]] []", "it is not JSON of the format"},
      {"no tree", "[1,2,{}]", "the document is cut short"},
      {"a fifth element", "[1,2,{},[{\"name\":\"/\"}],[]]", "an array where none belongs"},
      {"root is a file", "[1,2,{},{\"name\":\"/\"}]", "an object where none belongs"},
      {"a folder without its entry", "[1,2,{},[{\"name\":\"/\"},[]]]", "a folder without its own entry"},
      {"an entry without a name", "[1,2,{},[{\"name\":\"/\"},{\"dsize\":1}]]", "an entry without a name"},
      {"a size as a fraction", "[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"dsize\":1.5}]]", "no whole number"},
      {"a size past any disk", "[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"dsize\":1e30}]]", "no whole number"},
      {"a huge size", "[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"dsize\":18446744073709551615}]]",
       "larger than any disk"},
      {"sizes that add past any disk",
       "[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"dsize\":1152921504606846976},{\"name\":\"g\",\"dsize\":1}]]",
       "a folder's size is larger than any disk"},
      {"a negative size", "[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"dsize\":-1}]]", "a negative size"},
      {"a file count past reason", "[1,2,{},[{\"name\":\"/\"},{\"name\":\"f\",\"hsc_files\":4294967296}]]",
       "past all reason"},
      {"nested past any tree", deep, "it nests deeper than any folder tree"},
      {"values nested past any tree", deep_values, "it nests deeper than any folder tree"},
      {"a name past any file system", "[1,2,{},[{\"name\":\"" + std::string(70000, 'n') + "\"}]]",
       "longer than any file system allows"},
  };
  // Cutting 9 bytes takes the 8-byte gzip trailer and one byte of the data before it. In the case
  // of sizes that add up, 2^60 is accepted for the entry itself, and one more byte beside it makes
  // the folder's sum too large. The file count 4294967296 is 2^32, one more than 32 bits hold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(read_export(c.bytes, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace hsc::app
