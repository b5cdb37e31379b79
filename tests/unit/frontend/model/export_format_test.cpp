#include "frontend/model/export_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/model/gzip.h"
#include "frontend/model/model_builder.h"
#include "frontend/model/tree_edit.h"

#include "model/model_fixture.h"

namespace hsc::app {
namespace {

HeldTree read_tree(const std::vector<std::string>& lines) {
  return testing::tree_from_nodes({lines.begin(), lines.end()});
}

// Every kind of node the scan makes, names a reader must keep whole, a
// denied folder, a link, another volume's root and a hidden node with a
// child of its own.
const std::vector<std::string> SAMPLE = {
    "N\t0\td\t19000\t4\t1\t/data",
    "N\t1\td\t9000\t2\t1\ta \"quoted\" \\\\ back",
    "N\t2\tf\t1000\t1\t0\tx\\ttab\\nline",
    "N\t2\td\t4096\t0\t3\tdenied",
    "N\t2\tf\t3904\t1\t0\t\xE2\x80\xA6",
    "N\t1\tf\t2000\t1\t0\tdon't/../slash",
    "N\t1\tf\t6000\t1\t0\tplain",
    "N\t1\tl\t0\t0\t0\tlink",
    "N\t1\tm\t0\t0\t0\tmnt",
    "N\t1\td\t0\t0\t1\tempty",
    "N\t1\th\t2000\t0\t0\tHidden space",
    "N\t2\th\t2000\t0\t0\tUnreadable folders and file system data",
};

void expect_same_tree(const HeldTree& a, const HeldTree& b) {
  ASSERT_EQ(a.count(), b.count());
  for (std::uint32_t i = 0; i < a.count(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    EXPECT_EQ(a.name(i), b.name(i));
    EXPECT_EQ(a.node(i).size, b.node(i).size);
    EXPECT_EQ(a.node(i).apparent, b.node(i).apparent);
    // A file id is kept for a file of several names only.
    if (a.node(i).links > 1) {
      EXPECT_EQ(a.node(i).file_id, b.node(i).file_id);
    }
    EXPECT_EQ(a.node(i).modified, b.node(i).modified);
    EXPECT_EQ(a.node(i).links, b.node(i).links);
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
  EXPECT_NE(
      json.find("\"timestamp\":1714572189,\"hsc_size\":19000,\"hsc_files\":4,\"hsc_nodes\":12,\"hsc_every_file\":true}"),
      std::string::npos)
      << json;
  // As other tools write them: a folder's own part, a link, another
  // volume's root; sizes of 0 left out.
  for (const char* entry : {"{\"name\":\"denied\",\"asize\":4096,\"dsize\":4096,\"read_error\":true}",
                            "{\"name\":\"link\",\"notreg\":true}", "{\"name\":\"mnt\",\"excluded\":\"othfs\"}",
                            "[{\"name\":\"/data\"},"}) {
    EXPECT_NE(json.find(entry), std::string::npos) << entry << "\n" << json;
  }
  for (const std::string& bytes : {json, gzip_bytes(json, 6)}) {
    std::string error;
    std::optional<LoadedScan> back = read_export(bytes, error);
    ASSERT_TRUE(back) << error;
    expect_same_tree(tree, back->tree);
    EXPECT_EQ(back->facts.folder, "/data");
    EXPECT_EQ(back->facts.time, 1714572189);
    EXPECT_EQ(back->facts.size, 19000u);
    EXPECT_EQ(back->facts.files, 4u);
    EXPECT_TRUE(back->facts.ours);
    EXPECT_FALSE(back->facts.grouped);
    EXPECT_FALSE(back->tree.grouped());

    std::optional<ScanFacts> head = read_export_facts(bytes.substr(0, bytes.size() / 2 + 200), error);
    ASSERT_TRUE(head) << error;
    EXPECT_EQ(head->folder, "/data");
    EXPECT_EQ(head->size, 19000u);
    EXPECT_EQ(head->nodes, 12u);
    EXPECT_FALSE(head->grouped);
  }
}

TEST(ExportFormat, ANodeTakenOutIsLeftOut) {
  // The root's own 50 bytes stay its own.
  HeldTree tree = read_tree({"N\t0\td\t350\t2\t1\t/r", "N\t1\tf\t100\t1\t0\tkept", "N\t1\tf\t200\t1\t0\tgone"});
  ASSERT_TRUE(TreeEdit::take_out(tree, 2));
  std::string json = export_json(tree, 0);
  EXPECT_EQ(json.find("gone"), std::string::npos) << json;
  std::string error;
  std::optional<LoadedScan> back = read_export(json, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tree.count(), 2u);
  EXPECT_EQ(back->tree.node(0).size, 150u);
  EXPECT_EQ(back->tree.node(0).apparent, 150u);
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
  ASSERT_EQ(t.count(), 7u);
  EXPECT_EQ(t.node(0).size, 4096u + 8192 + 8192);
  EXPECT_EQ(t.node(0).apparent, 4096u + 4096 + 3 + 2 + 10);
  EXPECT_EQ(t.node(0).files, 2u);  // index.html, f: a link is shown, not counted
  EXPECT_EQ(t.device(), 65024u);
  EXPECT_EQ(t.node(1).modified, 1500000000);
  EXPECT_EQ(t.node(2).file_id, 12u);
  EXPECT_EQ(t.node(2).links, 2u);
  EXPECT_EQ(t.node(3).kind, NodeKind::Link);
  EXPECT_EQ(t.node(4).kind, NodeKind::Mount);
  EXPECT_EQ(t.node(5).flags, NODE_DENIED);
  EXPECT_EQ(scan->facts.made_by, "ncdu 1.18");
  EXPECT_FALSE(scan->facts.ours);
  EXPECT_FALSE(scan->tree.grouped());
}

struct Entry {
  const char* folder;  // the folder's name, or nullptr for an entry of the root
  NodeKind kind;
  const char* name;
  std::uint64_t size, apparent, file_id, links;
};

// A scan as the agent gives it: the root, then each folder's listing.
HeldTree scanned(const std::vector<Entry>& entries, std::uint64_t device) {
  ModelBuilder b;
  ModelEntry root;
  root.kind = NodeKind::Dir;
  root.size = root.apparent = 4096;
  root.device = device;
  root.modified = 1700000000;
  root.name = "/r";
  EXPECT_TRUE(b.root(root));
  std::vector<std::string> folders{""};
  for (const Entry& e : entries) {
    if (e.kind == NodeKind::Dir) folders.push_back(e.name);
  }
  for (std::size_t k = 0; k < folders.size(); ++k) {
    EXPECT_TRUE(b.listed(k, false));
    for (const Entry& e : entries) {
      if ((e.folder ? e.folder : "") != folders[k]) continue;
      ModelEntry m;
      m.kind = e.kind;
      m.size = e.size;
      m.apparent = e.apparent;
      m.device = device;
      m.file_id = e.file_id;
      m.links = e.links;
      m.modified = 1700000000 + static_cast<std::int64_t>(e.file_id);
      m.name = e.name;
      EXPECT_TRUE(b.add(m));
    }
  }
  std::optional<HeldTree> tree = b.finish(0);
  EXPECT_TRUE(tree) << b.error();
  return tree ? std::move(*tree) : HeldTree{};
}

// One file of three names (in a/, in b/ and at the top) and one whose other
// name is outside the scan: the first name in the tree's order holds the
// bytes, in the scan and in the file read back, and every name is written
// with its own sizes, file id and link count, as other tools write it.
TEST(ExportFormat, HardLinksComeBackWithTheSameNameHoldingTheBytes) {
  HeldTree tree = scanned({{nullptr, NodeKind::Dir, "a", 4096, 4096, 1, 1},
                           {nullptr, NodeKind::Dir, "b", 4096, 4096, 2, 1},
                           {nullptr, NodeKind::File, "w", 8192, 5000, 100, 3},
                           {"a", NodeKind::File, "x", 8192, 5000, 100, 3},
                           {"b", NodeKind::File, "y", 8192, 5000, 100, 3},
                           {"b", NodeKind::File, "z", 12288, 12000, 200, 2},
                           {"b", NodeKind::File, "sparse", 0, 1u << 30, 300, 1}},
                          77);
  // Depth first: /r, a, x, b, y, z, sparse, w.
  ASSERT_EQ(tree.count(), 8u);
  ASSERT_EQ(tree.name(2), "x");
  EXPECT_EQ(tree.node(2).flags & NODE_LINK, 0);
  EXPECT_EQ(tree.node(4).flags & NODE_LINK, NODE_LINK);
  EXPECT_EQ(tree.node(7).flags & NODE_LINK, NODE_LINK);
  EXPECT_EQ(tree.node(0).size, 4096u * 3 + 8192 + 12288);
  EXPECT_EQ(tree.node(0).files, 5u);

  std::string json = export_json(tree, 1700000000);
  for (const char* entry : {
           "[{\"name\":\"/r\",\"asize\":4096,\"dsize\":4096,\"dev\":77,\"mtime\":1700000000}",
           "{\"name\":\"x\",\"asize\":5000,\"dsize\":8192,\"mtime\":1700000100,\"ino\":100,\"hlnkc\":true,\"nlink\":3}",
           "{\"name\":\"y\",\"asize\":5000,\"dsize\":8192,\"mtime\":1700000100,\"ino\":100,\"hlnkc\":true,\"nlink\":3}",
           "{\"name\":\"z\",\"asize\":12000,\"dsize\":12288,\"mtime\":1700000200,\"ino\":200,\"hlnkc\":true,\"nlink\":2}",
           // A folder holds its own blocks only, whatever its names add.
           "[{\"name\":\"b\",\"asize\":4096,\"dsize\":4096,\"mtime\":1700000002}",
           "{\"name\":\"sparse\",\"asize\":1073741824,\"mtime\":1700000300}"}) {
    EXPECT_NE(json.find(entry), std::string::npos) << entry << "\n" << json;
  }
  std::string error;
  std::optional<LoadedScan> back = read_export(gzip_bytes(json, 6), error);
  ASSERT_TRUE(back) << error;
  expect_same_tree(tree, back->tree);
  EXPECT_EQ(back->tree.device(), 77u);
  EXPECT_EQ(back->facts.size, tree.node(0).size);
  EXPECT_EQ(back->facts.files, 5u);
}

// Names of one file count once only on one device; with no link count
// (as older tools write) the mark alone says the file has several names.
TEST(ExportFormat, FilesOfSeveralNamesAreCountedOncePerDevice) {
  struct Case {
    std::string name, entries;
    std::uint64_t size;
    std::vector<std::uint32_t> links;  // nodes marked as further names
  } cases[] = {
      {"one device", "{\"name\":\"f\",\"dsize\":100,\"ino\":5,\"hlnkc\":true,\"nlink\":2},"
                     "{\"name\":\"g\",\"dsize\":100,\"ino\":5,\"hlnkc\":true,\"nlink\":2}",
       100, {2}},
      {"no link count", "{\"name\":\"f\",\"dsize\":100,\"ino\":5,\"hlnkc\":true},"
                        "{\"name\":\"g\",\"dsize\":100,\"ino\":5,\"hlnkc\":true}",
       100, {2}},
      {"one link each", "{\"name\":\"f\",\"dsize\":100,\"ino\":5},{\"name\":\"g\",\"dsize\":100,\"ino\":5}", 200, {}},
      {"another device below", "[{\"name\":\"m\",\"dev\":9},{\"name\":\"f\",\"dsize\":100,\"ino\":5,\"hlnkc\":true}],"
                               "{\"name\":\"g\",\"dsize\":100,\"ino\":5,\"hlnkc\":true},"
                               "{\"name\":\"h\",\"dsize\":100,\"ino\":5,\"hlnkc\":true}",
       200, {4}},
      {"two names on the device below",
       "[{\"name\":\"m\",\"dev\":9},{\"name\":\"f\",\"dsize\":100,\"ino\":5,\"hlnkc\":true},"
       "{\"name\":\"f2\",\"dsize\":100,\"ino\":5,\"hlnkc\":true}],"
       "{\"name\":\"g\",\"dsize\":100,\"ino\":5,\"hlnkc\":true}",
       200, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<LoadedScan> scan =
        read_export("[1,2,{},[{\"name\":\"/\",\"dev\":8}," + c.entries + "]]", error);
    ASSERT_TRUE(scan) << error;
    EXPECT_EQ(scan->tree.node(0).size, c.size);
    for (std::uint32_t i = 1; i < scan->tree.count(); ++i) {
      bool further = std::find(c.links.begin(), c.links.end(), i) != c.links.end();
      EXPECT_EQ((scan->tree.node(i).flags & NODE_LINK) != 0, further) << i;
    }
    // Written out and read back, the same files count once: the tree holds
    // one device, and the names below another keep who they are.
    std::optional<LoadedScan> back = read_export(export_json(scan->tree, 0), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->tree.node(0).size, c.size);
  }
}

// Scans saved by the earlier version, which kept per folder its largest
// files and one group of the rest, open as they were and say so, as soon
// as their beginning is read; an earlier scan without a group too, since
// its folders held only their largest files.
TEST(ExportFormat, ScansSavedWithSmallerFilesGroupedStillOpen) {
  const std::string old =
      "[1,2,{\"progname\":\"hoardscanner\",\"progver\":\"2.5.0\",\"timestamp\":1700000000,\"hsc_size\":"
      "116384,\"hsc_files\":16,\"hsc_nodes\":5},\n"
      "[{\"name\":\"/data\"},\n"
      "[{\"name\":\"docs\",\"asize\":4096,\"dsize\":4096},\n"
      "{\"name\":\"big\",\"asize\":100000,\"dsize\":100000},\n"
      "{\"name\":\"\xE2\x80\xA6\",\"asize\":8192,\"dsize\":8192,\"hsc_kind\":\"small_files\",\"hsc_files\":12}],\n"
      "{\"name\":\"\xE2\x80\xA6\",\"asize\":4096,\"dsize\":4096,\"hsc_kind\":\"small_files\",\"hsc_files\":3}]]\n";
  std::string error;
  std::optional<LoadedScan> scan = read_export(gzip_bytes(old, 6), error);
  ASSERT_TRUE(scan) << error;
  const HeldTree& t = scan->tree;
  EXPECT_TRUE(t.grouped());
  EXPECT_TRUE(scan->facts.grouped);
  ASSERT_EQ(t.count(), 5u);
  EXPECT_EQ(t.node(0).size, 116384u);
  EXPECT_EQ(t.node(0).files, 16u);
  EXPECT_EQ(t.node(1).files, 13u);
  EXPECT_EQ(t.node(3).kind, NodeKind::SmallFiles);
  EXPECT_EQ(t.node(4).kind, NodeKind::SmallFiles);
  EXPECT_EQ(t.node(4).files, 3u);
  std::optional<ScanFacts> head = read_export_facts(old, error);
  ASSERT_TRUE(head) << error;
  EXPECT_TRUE(head->grouped);

  struct Case {
    std::string name, meta;
    bool grouped;
  } cases[] = {
      {"an earlier scan with no group", "{\"progname\":\"hoardscanner\",\"progver\":\"2.5.0\"}", true},
      {"a scan of every file", "{\"progname\":\"hoardscanner\",\"hsc_every_file\":true}", false},
      {"another tool's", "{\"progname\":\"ncdu\"}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "[1,2," + c.meta + ",[{\"name\":\"/\"},{\"name\":\"f\",\"dsize\":40000}]]";
    std::optional<LoadedScan> whole = read_export(text, error);
    ASSERT_TRUE(whole) << error;
    EXPECT_EQ(whole->tree.grouped(), c.grouped);
    EXPECT_EQ(whole->facts.grouped, c.grouped);
    std::optional<ScanFacts> facts = read_export_facts(text, error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->grouped, c.grouped);
  }
  // Written again, a grouped tree keeps its groups and says it is grouped.
  std::optional<LoadedScan> again = read_export(export_json(t, 1700000000), error);
  ASSERT_TRUE(again) << error;
  expect_same_tree(t, again->tree);
  EXPECT_TRUE(again->tree.grouped());
}

TEST(ExportFormat, HostileNamesAreKeptAsText) {
  std::string error;
  std::optional<LoadedScan> scan = read_export(
      "[1,0,{\"timestamp\":18446744073709551615},[{\"name\":\"/\"},{\"name\":\"../../etc/passwd\"},{\"name\":\"a\\u0000b\"},{\"name\":\"\xff\"}]]", error);
  ASSERT_TRUE(scan) << error;
  EXPECT_EQ(scan->tree.name(1), "../../etc/passwd");
  EXPECT_EQ(scan->tree.name(2), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(scan->tree.name(3), "\xEF\xBF\xBD");
  EXPECT_EQ(scan->facts.time, 0) << "no time past the year 9999";
}

// A name as long as may be, of a character written escaped: what is read is
// written and read again.
TEST(ExportFormat, TheLongestNameEscapedReadsBack) {
  std::string name(EXPORT_MAX_NAME, '\x7f');
  std::string error;
  std::optional<LoadedScan> scan = read_export("[1,2,{},[{\"name\":\"/\"},{\"name\":\"" + name + "\"}]]", error);
  ASSERT_TRUE(scan) << error;
  std::string json = export_json(scan->tree, 0);
  EXPECT_NE(json.find("\\u007f\\u007f"), std::string::npos);
  std::optional<LoadedScan> back = read_export(json, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->tree.name(1), name);
}

TEST(ExportFormat, DamagedFilesAreRefusedWithAReason) {
  std::string good = gzip_bytes(export_json(read_tree(SAMPLE), 1), 6);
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
       "an entry's name is longer than any file system allows (over 64 KiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(read_export(c.bytes, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A gzip member of `head`, then `unit` again and again, `mib` times as many
// as make a MiB, then `tail`: a file of a few MiB that expands to as many
// GiB as asked, made without ever holding what it expands to. A MiB of
// units is compressed once and ended with a full flush, after which its
// compressed bytes refer to nothing before them and can stand for every
// further MiB.
std::string gzip_repeated(std::string_view head, std::string_view unit, std::uint64_t mib, std::string_view tail) {
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk.append(unit);
  z_stream z{};
  // Raw deflate: the header and trailer are written here, with the check
  // sum of the whole.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  auto compress = [&](std::string_view in, int flush) {
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    EXPECT_GT(z.avail_out, 0u);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  auto crc_of = [](uLong crc, std::string_view bytes) {
    return crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  };
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  out += compress(head, Z_FULL_FLUSH);
  std::string segment = compress(chunk, Z_FULL_FLUSH);
  uLong crc = crc_of(crc32(0, nullptr, 0), head), chunk_crc = crc_of(crc32(0, nullptr, 0), chunk);
  std::uint64_t length = head.size() + tail.size() + mib * chunk.size();
  for (std::uint64_t i = 0; i < mib; ++i) {
    out += segment;
    crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(chunk.size()));
  }
  out += compress(tail, Z_FINISH);
  crc = crc_of(crc, tail);
  deflateEnd(&z);
  for (std::uint64_t word : {std::uint64_t{crc}, length}) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((word >> shift) & 0xff));
  }
  return out;
}

constexpr std::uint64_t GIB = 1024;  // in MiB
const std::string ROOT = "[1,2,{\"progname\":\"x\"},[{\"name\":\"/\"}";

// A file that expands to GiBs is read only as far as its first bound, which
// no real export comes near: every string at most 384 KiB as written, at
// most 1 MiB without an entry, 4 KiB an entry on the whole.
TEST(ExportFormat, BombsAreRefusedAsSoonAsTheyPassABound) {
  std::string pad = std::string(8192, ' ');
  struct Case {
    std::string name, head, unit;
    std::uint64_t mib;
    std::string tail, reason;
    bool in_facts;  // the bound is passed before the root's entry ends
  } cases[] = {
      {"zeros", "", std::string(1, '\0'), 8 * GIB, "", "it holds a NUL byte, which no JSON text does (at byte 0)",
       true},
      {"zeros after the root", ROOT, std::string(1, '\0'), 8 * GIB, "",
       "it holds a NUL byte, which no JSON text does (at byte " + std::to_string(ROOT.size()) + ")", false},
      {"the root's name", "[1,2,{},[{\"name\":\"", "n", GIB, "\"}]]",
       "an entry's name is longer than any file system allows (over 384 KiB as written, from byte 17)", true},
      {"a key", ROOT + ",{\"", "k", GIB, "\":1}]]",
       "a key is longer than 384 KiB as written (from byte " + std::to_string(ROOT.size() + 2) + ")", false},
      {"a value of the metadata", "[1,2,{\"progver\":\"", "v", GIB, "\"},[{\"name\":\"/\"}]]",
       "a value is longer than 384 KiB as written (from byte 16)", true},
      // From the root's closing brace.
      {"white space after the root", ROOT, " ", 8 * GIB, "]]",
       "it runs on for over 1 MiB without an entry (from byte " + std::to_string(ROOT.size() - 1) + ")", false},
      {"numbers in the metadata", "[1,2,{\"x\":[", "0,", 8 * GIB, "0]},[{\"name\":\"/\"}]]",
       "it runs on for over 1 MiB without an entry (from byte 0)", true},
      {"entries padded out", ROOT, ",{\"name\":\"a\"}" + pad, 8 * GIB, "]]", "entries need (past byte ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = gzip_repeated(c.head, c.unit, c.mib, c.tail);
    EXPECT_LT(bytes.size(), 16u << 20);
    std::string error;
    EXPECT_FALSE(read_export(bytes, error));
    if (c.reason.ends_with(")")) {
      EXPECT_EQ(error, c.reason);
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string facts_error;
    std::optional<ScanFacts> facts = read_export_facts(bytes, facts_error);
    EXPECT_EQ(facts.has_value(), !c.in_facts) << facts_error;
    if (c.in_facts) {
      EXPECT_EQ(facts_error, c.reason);
    }
  }
}

// The same way of making files, at a size real exports reach and with
// entries that compress as well as those of a tree of copies do: read
// whole.
TEST(ExportFormat, ALargeExportThatCompressesWellIsRead) {
  std::string unit = ",{\"name\":\"a\",\"dsize\":4096}\n";
  std::string bytes = gzip_repeated(ROOT, unit, 24, "]]");
  std::uint64_t entries = ((1u << 20) + unit.size() - 1) / unit.size() * 24;
  std::string error;
  std::optional<LoadedScan> scan = read_export(bytes, error);
  ASSERT_TRUE(scan) << error;
  EXPECT_EQ(scan->tree.count(), entries + 1);
  EXPECT_EQ(scan->tree.node(0).size, entries * 4096);
}

// Entries left out by a pattern are written as other tools write them, with
// no sizes, and come back as such; so do other tools' own.
TEST(ExportFormat, EntriesLeftOutByAPatternAreMarkedAndReadBack) {
  HeldTree tree = scanned({{nullptr, NodeKind::Excluded, "build", 0, 0, 0, 1},
                           {nullptr, NodeKind::Dir, "src", 4096, 4096, 3, 1},
                           {"src", NodeKind::File, "main.c", 4096, 100, 4, 1},
                           {"src", NodeKind::Excluded, "main.o", 0, 0, 5, 1}},
                          64769);
  std::string json = export_json(tree, 1714572189);
  for (const char* entry : {"{\"name\":\"build\",\"mtime\":1700000000,\"excluded\":\"pattern\"}",
                            "{\"name\":\"main.o\",\"mtime\":1700000005,\"excluded\":\"pattern\"}"}) {
    EXPECT_NE(json.find(entry), std::string::npos) << entry << "\n" << json;
  }
  std::string error;
  std::optional<LoadedScan> back = read_export(json, error);
  ASSERT_TRUE(back) << error;
  expect_same_tree(tree, back->tree);
  EXPECT_EQ(back->tree.node(1).kind, NodeKind::Excluded);
  EXPECT_EQ(back->tree.node(0).files, 1u);

  const std::string theirs =
      "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n"
      "[{\"name\":\"/tmp/nx\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
      "{\"name\":\"skip\",\"dev\":0,\"excluded\":\"pattern\"},\n"
      "[{\"name\":\"a\",\"asize\":4096,\"dsize\":4096},\n"
      "{\"name\":\"f.o\",\"dev\":0,\"excluded\":\"pattern\"},\n"
      "{\"name\":\"keep\",\"asize\":2,\"dsize\":4096}]]]";
  std::optional<LoadedScan> scan = read_export(theirs, error);
  ASSERT_TRUE(scan) << error;
  const HeldTree& t = scan->tree;
  ASSERT_EQ(t.count(), 5u);
  EXPECT_EQ(t.node(1).kind, NodeKind::Excluded);
  EXPECT_EQ(t.node(3).kind, NodeKind::Excluded);
  EXPECT_EQ(t.node(4).kind, NodeKind::File);
  EXPECT_EQ(t.node(0).files, 1u);
  EXPECT_EQ(t.node(0).size, 4096u * 3);
}

}  // namespace
}  // namespace hsc::app
