/*
 * Turns lists of tree nodes, totals by file kind and live folder listings into JSON for the page.
 * The write_ functions add members to an object the caller has already opened, while the two that
 * return a string build a complete document. Node ids index the held tree, and node facts go
 * through one shared writer, so a node looks the same in every list here. Files read live from
 * disk have no node, so their entries are written by hand with the same key names.
 */
#include <algorithm>
#include <utility>

#include "frontend/window/tree_json.h"

namespace hsc::app {

void write_node_facts(JsonWriter& json, const HeldTree& tree, std::uint32_t i) {
  const HeldTree::Node& n = tree.node(i);
  json.number("id", i);
  json.text("name", tree.name(i));
  json.text("kind", kind_name(n.kind));
  json.number("size", n.size);
  json.number("apparent", n.apparent);
  json.signed_number("mtime", n.modified);
  json.number("files", n.files);
  json.boolean("link", (n.flags & NODE_LINK) != 0);
  json.boolean("denied", (n.flags & NODE_DENIED) != 0);
  // A node's descendants hold the ids from i + 1 up to, not including, its end. Node 7 with end 8
  // is therefore a leaf, and with end 12 it has something below it.
  json.boolean("has_children", n.end > i + 1);
}

void write_tree_list(JsonWriter& json, const HeldTree& tree, const TreeList& list, std::string_view key) {
  json.number("count", list.count);
  json.number("count_files", list.files);
  json.number("count_folders", list.folders);
  json.begin_array(key);
  for (std::uint32_t i : list.ids) {
    json.begin_object();
    write_node_facts(json, tree, i);
    json.text("path", node_path(tree, i, live_path_separator()));
    // Node 0 is the root and has no parent to look up, so its folder is null.
    if (i > 0) {
      json.number("folder", tree.parent(i));
    } else {
      json.null("folder");
    }
    json.end_object();
  }
  json.end_array();
  json.number("inside_count", list.inside_count);
  json.begin_array("inside");
  for (std::uint32_t i : list.inside) json.number(i);
  json.end_array();
  // [folder, how many of `inside` it holds], where any does.
  if (!list.holding.empty()) {
    json.begin_array("holding");
    for (const TreeList::Holding& h : list.holding) {
      json.begin_array();
      json.number(h.folder);
      json.number(h.count);
      json.end_array();
    }
    json.end_array();
  }
}

// Writes one row per kind listed, then the sums kept beside the rows as plain members of the same
// open object.
void write_kinds(JsonWriter& json, const FileKinds& kinds) {
  json.begin_array("kinds");
  for (const KindTotal& k : kinds.kinds) {
    json.begin_object();
    json.text("extension", k.extension);
    json.number("bytes", k.bytes);
    json.number("files", k.files);
    json.end_object();
  }
  json.end_array();
  const std::pair<std::string_view, std::uint64_t> numbers[] = {
      {"other_kinds", kinds.other_kinds},     {"other_bytes", kinds.other_bytes}, {"other_files", kinds.other_files},
      {"grouped_bytes", kinds.grouped_bytes}, {"grouped_files", kinds.grouped_files}, {"total", kinds.total},
  };
  for (auto [key, value] : numbers) json.number(key, value);
}

std::string folder_items_json(const HeldTree& tree, std::uint32_t folder, std::uint64_t offset, ListOptions options) {
  TreeList items = folder_items(tree, folder, offset, LIST_PAGE, options);
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.number("folder", folder);
  // An offset past the end is reported as the count: 500 asked of 120 items gives 120.
  json.number("offset", std::min<std::uint64_t>(offset, items.count));
  json.number("count", items.count);
  json.begin_array("items");
  for (std::uint32_t i : items.ids) {
    json.begin_object();
    write_node_facts(json, tree, i);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return out;
}

std::string folder_files_json(const HeldTree& tree, std::uint32_t group, const LiveFolder& listing,
                              std::uint64_t offset, std::uint64_t read_at_ms) {
  // The ancestors run from the root down to the node itself, so the last but one is the folder
  // holding the group. A group id of 0 has no such entry and falls back to the root.
  std::uint32_t folder = tree.ancestors(group).size() >= 2 ? tree.ancestors(group).end()[-2] : 0;
  // Positions are sorted instead of the files, since the listing is const. Size goes first,
  // largest on top; the name breaks ties, so pages do not depend on the order the disk gave.
  std::vector<std::size_t> order(listing.files.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const LiveFile &fa = listing.files[a], &fb = listing.files[b];
    return fa.size != fb.size ? fa.size > fb.size : fa.name < fb.name;
  });
  std::uint64_t all = 0, before = 0;
  for (const LiveFile& f : listing.files) all += f.size;
  // Clamping to the number of files keeps the loop below in range and the later subtractions from
  // going under zero.
  std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(offset, order.size()));
  for (std::size_t k = 0; k < first; ++k) before += listing.files[order[k]].size;
  std::size_t last = std::min(order.size(), first + CHILDREN_SHOWN);
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.key("path");
  write_path(json, tree, folder);
  // "listed" counts the files found now and "group_files" those the scan put in the group, so the
  // two can differ.
  const std::pair<std::string_view, std::uint64_t> numbers[] = {
      {"total", tree.node(0).size},  {"offset", first},      {"offset_size", before},
      {"read_at_ms", read_at_ms},    {"listed", order.size()}, {"unreadable", listing.unreadable},
      {"group_files", tree.node(group).files},
  };
  for (auto [key, value] : numbers) json.number(key, value);
  json.text("error", listing.error);
  // The folder as a node of the tree, its files read now as its children.
  json.begin_object("node");
  json.number("id", folder);
  json.text("name", tree.name(folder));
  json.text("kind", "dir");
  // The sum of the live files alone; subfolders add nothing to it.
  json.number("size", all);
  json.number("files", order.size());
  json.boolean("denied", false);
  json.boolean("has_children", true);
  json.number("files_of", group);
  json.begin_array("children");
  std::uint64_t shown = 0;
  for (std::size_t k = first; k < last; ++k) {
    const LiveFile& f = listing.files[order[k]];
    json.begin_object();
    json.null("id");
    json.text("name", f.name);
    json.text("kind", "file");
    json.number("size", f.size);
    json.number("files", 1);
    json.boolean("denied", false);
    json.boolean("has_children", false);
    json.end_object();
    shown += f.size;
  }
  json.end_array();
  json.number("rest_count", order.size() - last);
  // What follows this page, without the files before it. With sizes 50, 30, 20 and 10, offset 1
  // and room for two, the rest is 110 - 50 - 50 = 10, in one file.
  json.number("rest_size", all - before - shown);
  json.end_object();
  json.end_object();
  return out;
}

}  // namespace hsc::app
