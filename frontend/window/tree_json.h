// The held tree as the page reads it: a node with the children it can
// draw, a folder's items a page at a time, lists over the whole tree, and
// the kinds of its files, each as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/model/file_kinds.h"
#include "frontend/model/held_tree.h"
#include "frontend/model/json_writer.h"
#include "frontend/model/tree_lists.h"
#include "frontend/window/live_folder.h"

namespace hsc::app {

// The most nodes one answer of /api/node holds. Each folder's children are
// shown down to those whose tile would take less than MIN_TILE_AREA pixels
// of the page's map (MAP_AREA when the page does not say); the rest of a
// folder is summed up as one "rest" entry of its true size.
constexpr std::size_t NODE_BUDGET = 6000;
constexpr double MIN_TILE_AREA = 1.0;
constexpr double MAP_AREA = 1'000'000.0;
constexpr double MIN_MAP_AREA = 10'000.0, MAX_MAP_AREA = 100'000'000.0;
// The files of a group of smaller files, read now, are listed this many at a time.
constexpr std::size_t CHILDREN_SHOWN = 300;
// A folder's items are listed this many at a time.
constexpr std::size_t LIST_PAGE = 500;

// How the page draws: which size counts, and the pixels of its map.
struct NodeView {
  Measure measure = Measure::Disk;
  double area = MAP_AREA;
};

// A node with its children `depth` levels down, the largest first, as JSON
// (see NODE_BUDGET). `offset` leaves out that many of the node's own largest
// children, for the later pages of a long folder.
std::string node_json(const HeldTree& tree, std::uint32_t id, unsigned depth, std::uint64_t offset = 0,
                      NodeView view = {});

// The items of `folder` in the order asked, LIST_PAGE of them from `offset`.
std::string folder_items_json(const HeldTree& tree, std::uint32_t folder, std::uint64_t offset,
                              ListOptions options = {});

// The files of the folder holding the group of smaller files `group`, as
// read now in `listing`, in the shape of node_json's answer: the largest
// first from `offset`, CHILDREN_SHOWN of them, the rest summed.
std::string folder_files_json(const HeldTree& tree, std::uint32_t group, const LiveFolder& listing,
                              std::uint64_t offset, std::uint64_t read_at_ms);

// A list over the whole tree (hits, the largest files, folders not read,
// entries left out) under `key`, each item with its facts, path and folder,
// as members of the object open.
void write_tree_list(JsonWriter& json, const HeldTree& tree, const TreeList& list, std::string_view key);
// The kinds of files, the most bytes first, as members of the object open.
void write_kinds(JsonWriter& json, const FileKinds& kinds);

// Whether `child` of `folder` has a tile on the folder's first page.
bool shown_on_first_page(const HeldTree& tree, std::uint32_t folder, std::uint32_t child, NodeView view);

// The facts of node `i` as members of the object open ("id", "name",
// "kind", sizes, times, "files", "link", "denied", "has_children").
void write_node_facts(JsonWriter& json, const HeldTree& tree, std::uint32_t i);
// The way from the scanned folder down to `id`, as [{"id","name"}...].
void write_path(JsonWriter& json, const HeldTree& tree, std::uint32_t id);

}  // namespace hsc::app
