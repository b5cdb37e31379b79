// The writer half of the export format. Each entry stands on a line of its
// own, as other tools write it, so that the text stays readable and diffable,
// with the keys other tools write, in their order: every name of a file
// with its own sizes, and those of a file with several names with its file
// id and link count, from which a reader counts its bytes once.
#include "frontend/model/export_format.h"

#include <algorithm>
#include <vector>

#include "frontend/model/json_writer.h"

#ifndef HSC_VERSION
#define HSC_VERSION "0"
#endif

namespace hsc::app {
namespace {

constexpr std::string_view KIND_KEYS[] = {"dir", "file", "small_files", "link", "mount", "hidden", "excluded"};

bool gone(const HeldTree::Node& n) { return (n.flags & NODE_GONE) != 0; }

// A folder's own part: its totals less what its entries add to them (a
// further name of a file adds nothing; one taken out was taken off them).
void own_part(const HeldTree& tree, std::uint32_t i, std::uint64_t& size, std::uint64_t& apparent,
              std::uint64_t& files) {
  const HeldTree::Node& n = tree.node(i);
  size = n.size;
  apparent = n.apparent;
  files = n.files;
  for (std::uint32_t c = i + 1; c < n.end; c = tree.node(c).end) {
    const HeldTree::Node& child = tree.node(c);
    if (gone(child)) continue;
    if ((child.flags & NODE_LINK) == 0) {
      size -= std::min(size, child.size);
      apparent -= std::min(apparent, child.apparent);
    }
    files -= std::min<std::uint64_t>(files, child.files);
  }
}

// One entry with the keys and in the order other tools write them; keys
// equal to what a reader takes when they are missing are left out.
void write_entry(JsonWriter& json, const HeldTree& tree, std::uint32_t i, bool as_folder, std::string_view name) {
  const HeldTree::Node& n = tree.node(i);
  std::uint64_t size = n.size, apparent = n.apparent, files = n.files;
  if (as_folder) own_part(tree, i, size, apparent, files);
  json.begin_object();
  json.text("name", name);
  if (apparent != 0) json.number("asize", apparent);
  if (size != 0) json.number("dsize", size);
  if (i == 0 && tree.device() != 0) json.number("dev", tree.device());
  if (n.modified > 0) json.number("mtime", static_cast<std::uint64_t>(n.modified));
  // The file id of a file of several names, by which readers count it
  // once. Left out elsewhere, as other tools do: it costs a number an entry
  // to write and to read, and nothing needs it in a saved scan.
  bool file = n.kind == NodeKind::File || n.kind == NodeKind::Link;
  if (n.file_id != 0 && file && n.links > 1) {
    json.number("ino", n.file_id);
    json.boolean("hlnkc", true);
    json.number("nlink", n.links);
  }
  if (as_folder && (n.flags & NODE_DENIED) != 0) json.boolean("read_error", true);
  if (n.kind == NodeKind::Mount) json.text("excluded", "othfs");
  if (n.kind == NodeKind::Excluded) json.text("excluded", "pattern");
  if (n.kind == NodeKind::Link) json.boolean("notreg", true);
  // What the keys above tell a reader: a folder from its array, a link
  // from "notreg", another volume's root and an entry left out by a
  // pattern from "excluded".
  bool leaf_kind = n.kind == NodeKind::File || n.kind == NodeKind::Link || n.kind == NodeKind::Mount ||
                   n.kind == NodeKind::Excluded;
  bool told = leaf_kind ? !as_folder : n.kind == NodeKind::Dir && as_folder;
  if (!told) json.text("hsc_kind", KIND_KEYS[static_cast<int>(n.kind)]);
  // Files counted at this entry other than the one a file stands for.
  std::uint64_t implied = n.kind == NodeKind::File && !as_folder ? 1 : 0;
  if (files != implied) json.number("hsc_files", files);
  json.end_object();
}

}  // namespace

std::string export_json(const HeldTree& tree, std::int64_t time, std::string_view root_name) {
  std::string out;
  out.reserve(static_cast<std::size_t>(tree.count()) * 64 + 256);
  const HeldTree::Node& root = tree.node(0);
  JsonWriter json(out);
  json.begin_array();
  json.number(1);
  json.number(2);
  json.begin_object();
  json.text("progname", "hoardscanner");
  json.text("progver", HSC_VERSION);
  json.number("timestamp", static_cast<std::uint64_t>(time < 0 ? 0 : time));
  json.number("hsc_size", root.size);
  json.number("hsc_files", root.files);
  std::uint64_t nodes = 0;
  for (std::uint32_t i = 0; i < tree.count(); i = gone(tree.node(i)) ? tree.node(i).end : i + 1) ++nodes;
  json.number("hsc_nodes", nodes);
  // Every file has an entry of its own: scans saved before grouped the
  // smaller files of each folder, and a reader tells them by this key.
  if (!tree.grouped()) json.boolean("hsc_every_file", true);
  json.end_object();
  // Depth first in the order held, with the ends of the open folders on a
  // stack: trees may be far deeper than the call stack allows. Each entry
  // stands on a line of its own but a folder's own, which opens its array.
  std::vector<std::uint32_t> open;
  std::uint32_t i = 0;
  while (i < tree.count()) {
    while (!open.empty() && open.back() <= i) {
      json.end_array();
      open.pop_back();
    }
    const HeldTree::Node& n = tree.node(i);
    if (gone(n)) {
      i = n.end;
      continue;
    }
    json.space("\n");
    bool folder = n.kind == NodeKind::Dir || n.end > i + 1;
    if (folder) {
      json.begin_array();
      open.push_back(n.end);
    }
    write_entry(json, tree, i, folder, i == 0 && !root_name.empty() ? root_name : tree.name(i));
    ++i;
  }
  while (!open.empty()) {
    json.end_array();
    open.pop_back();
  }
  json.end_array();
  out.push_back('\n');
  return out;
}

}  // namespace hsc::app
