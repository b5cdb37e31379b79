#include <chrono>
#include <optional>
#include <utility>

#include "frontend/model/tree_lists.h"
#include "frontend/window/live_folder.h"
#include "frontend/window/routes.h"

namespace hsc::app {
namespace {

constexpr std::size_t NAME_HITS = 200;
constexpr std::size_t LARGEST_FILES = 100;
constexpr std::size_t KINDS_SHOWN = 40;
constexpr std::size_t DENIED_SHOWN = 1000;
constexpr std::size_t OUTLINED = 20000;  // ids of items to outline in the folder shown, at most

}  // namespace

HttpResponse Routes::node(std::string_view, std::string_view query) {
  ScanSnapshot scan = state_.scan();
  if (!scan.tree) return problem(409, "no scan has finished");
  std::uint64_t id = 0, depth = 3, offset = 0;
  std::string id_text = query_value(query, "id"), depth_text = query_value(query, "depth");
  std::string offset_text = query_value(query, "offset");
  if ((!id_text.empty() && !parse_number(id_text, id)) || (!depth_text.empty() && !parse_number(depth_text, depth)) ||
      (!offset_text.empty() && !parse_number(offset_text, offset)) || id >= scan.tree->count()) {
    return problem(400, "no such node");
  }
  NodeView view;
  view.measure = list_options(query).measure;
  std::uint64_t area = 0;
  if (std::string area_text = query_value(query, "area"); !area_text.empty()) {
    if (!parse_number(area_text, area)) return problem(400, "area: the map's pixels");
    view.area = static_cast<double>(area);
  }
  auto folder = static_cast<std::uint32_t>(id);
  // "show" names a child that must be on the page: when it is too small
  // to be drawn on the first, the page that starts with it.
  if (std::string show_text = query_value(query, "show"); !show_text.empty()) {
    std::uint64_t show = 0;
    if (!parse_number(show_text, show)) return problem(400, "no such node");
    if (show > folder && show < scan.tree->count()) {
      auto child = static_cast<std::uint32_t>(show);
      std::optional<std::uint64_t> rank = item_rank(*scan.tree, folder, child, {view.measure, ListOrder::Size});
      if (rank && !shown_on_first_page(*scan.tree, folder, child, view)) offset = *rank;
    }
  }
  return json(node_json(*scan.tree, folder, static_cast<unsigned>(depth), offset, view));
}

// The items of one folder, a page at a time, in the order asked.
HttpResponse Routes::list(std::string_view, std::string_view query) {
  ScanSnapshot scan = state_.scan();
  if (!scan.tree) return problem(409, "no scan has finished");
  std::uint64_t id = 0, offset = 0;
  std::string offset_text = query_value(query, "offset");
  if (!parse_number(query_value(query, "id"), id) || id >= scan.tree->count() ||
      (!offset_text.empty() && !parse_number(offset_text, offset))) {
    return problem(400, "no such node");
  }
  ListOptions options = list_options(query);
  if (std::string show_text = query_value(query, "show"); !show_text.empty()) {
    std::uint64_t show = 0;
    if (!parse_number(show_text, show)) return problem(400, "no such node");
    if (show < scan.tree->count()) {
      std::optional<std::uint64_t> rank =
          item_rank(*scan.tree, static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(show), options);
      if (rank) offset = *rank / LIST_PAGE * LIST_PAGE;
    }
  }
  return json(folder_items_json(*scan.tree, static_cast<std::uint32_t>(id), offset, options));
}

// The lists over the whole tree: Find's hits, the largest files, the kinds
// and the files of one, the folders not read and the entries left out.
HttpResponse Routes::tree_list(std::string_view name, std::string_view query) {
  ScanSnapshot scan = state_.scan();
  if (!scan.tree) return problem(409, "no scan has finished");
  const HeldTree& tree = *scan.tree;
  // The passes over the whole tree say how long they took, for the benchmark.
  auto timed = [](auto pass) {
    auto start = std::chrono::steady_clock::now();
    auto result = pass();
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return std::make_pair(std::move(result), static_cast<std::uint64_t>(took.count()));
  };
  auto list_answer = [&](const TreeList& list, std::string_view key, std::optional<std::uint64_t> took_us) {
    return json_object([&](JsonWriter& json) {
      if (took_us) json.number("took_us", *took_us);
      write_tree_list(json, tree, list, key);
    });
  };
  ListOptions options = list_options(query);
  // The items below the folder shown ("within"), to be outlined there.
  std::optional<Within> within;
  if (std::string within_text = query_value(query, "within"); !within_text.empty()) {
    std::uint64_t folder = 0;
    if (!parse_number(within_text, folder) || folder >= tree.count()) return problem(400, "within: a node id");
    within = Within{static_cast<std::uint32_t>(folder), OUTLINED};
  }
  if (name == "find") {
    NamePattern pattern(query_value(query, "q"));
    auto [found, took] = timed([&] {
      TreeList hits = find_by_name(tree, pattern, NAME_HITS, options, within);
      if (within) hits.holding = folders_holding(tree, within->folder, hits.inside, OUTLINED);
      return hits;
    });
    return list_answer(found, "hits", took);
  }
  if (name == "largest-files") {
    auto [largest, took] = timed([&] { return largest_files(tree, LARGEST_FILES, options.measure); });
    return list_answer(largest, "files", took);
  }
  if (name == "kind-files") {
    std::string extension = query_value(query, "ext");
    auto [files, took] = timed([&] {
      TreeList found = files_of_kind(tree, extension, within ? within->folder : 0, OUTLINED);
      found.holding = folders_holding(tree, within ? within->folder : 0, found.inside, OUTLINED);
      return found;
    });
    files.ids.clear();
    return list_answer(files, "files", took);
  }
  if (name == "denied") return list_answer(denied_folders(tree, DENIED_SHOWN), "folders", std::nullopt);
  if (name == "excluded") return list_answer(excluded_entries(tree, DENIED_SHOWN), "entries", std::nullopt);
  if (name == "kinds") {
    auto [kinds, took] = timed([&] { return file_kinds(tree, KINDS_SHOWN, options.measure); });
    // Bound by name: the clang of the fuzz build captures no structured binding.
    return json_object([&totals = kinds, took_us = took](JsonWriter& json) {
      json.number("took_us", took_us);
      write_kinds(json, totals);
    });
  }
  return problem(404, "no such call");
}

// The files of a group of smaller files (of a scan saved by an earlier
// version), read now.
HttpResponse Routes::group_files(std::string_view, std::string_view query) {
  ScanSnapshot scan = state_.scan();
  if (!scan.tree) return problem(409, "no scan has finished");
  const HeldTree& tree = *scan.tree;
  // The folder is read again by the path the tree gives: only for the
  // scan the page showed.
  std::uint64_t serial = 0;
  if (!parse_number(query_value(query, "serial"), serial)) return problem(400, "serial: the scan shown");
  if (serial != scan.serial) return problem(409, STALE_SCAN);
  std::uint64_t id = 0, offset = 0;
  std::string offset_text = query_value(query, "offset");
  if (!parse_number(query_value(query, "id"), id) || id >= tree.count() ||
      tree.node(static_cast<std::uint32_t>(id)).kind != NodeKind::SmallFiles ||
      (!offset_text.empty() && !parse_number(offset_text, offset))) {
    return problem(400, "no such group of smaller files");
  }
  std::vector<std::uint32_t> up = tree.ancestors(static_cast<std::uint32_t>(id));
  std::string folder = node_path(tree, up[up.size() - 2], live_path_separator());
  if (folder.find("\xEF\xBF\xBD") != std::string::npos) {
    return problem(400, "this folder's path is not valid Unicode, so it cannot be read again by name");
  }
  LiveFolder listing = read_live_folder(folder);
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return json(folder_files_json(tree, static_cast<std::uint32_t>(id), listing, offset,
                                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count())));
}

}  // namespace hsc::app
