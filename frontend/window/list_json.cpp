#include <algorithm>
#include <utility>


#include "frontend/model/json_out.h"
#include "frontend/window/tree_json.h"

namespace hsc::app {
void append_node_facts(std::string& out, const HeldTree& tree, std::uint32_t i) {
  const HeldTree::Node& n = tree.node(i);
  append_json_key(out, "id");
  append_json_number(out, i);
  append_json_key(out, "name");
  append_json_string(out, tree.name(i));
  append_json_key(out, "kind");
  append_json_string(out, kind_name(n.kind));
  append_json_key(out, "size");
  append_json_number(out, n.size);
  append_json_key(out, "apparent");
  append_json_number(out, n.apparent);
  append_json_key(out, "mtime");
  out.append(std::to_string(n.modified));
  append_json_key(out, "files");
  append_json_number(out, n.files);
  append_json_key(out, "link");
  out.append((n.flags & NODE_LINK) != 0 ? "true" : "false");
  append_json_key(out, "denied");
  out.append((n.flags & NODE_DENIED) != 0 ? "true" : "false");
  append_json_key(out, "has_children");
  out.append(n.end > i + 1 ? "true" : "false");
}

std::string tree_list_json(const HeldTree& tree, const TreeList& list, std::string_view key) {
  std::string out = "{";
  append_json_key(out, "count");
  append_json_number(out, list.count);
  append_json_key(out, "count_files");
  append_json_number(out, list.files);
  append_json_key(out, "count_folders");
  append_json_number(out, list.folders);
  append_json_key(out, key);
  out.push_back('[');
  for (std::uint32_t i : list.ids) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_node_facts(out, tree, i);
    append_json_key(out, "path");
    append_json_string(out, node_path(tree, i, live_path_separator()));
    append_json_key(out, "folder");
    if (i > 0) {
      append_json_number(out, tree.parent(i));
    } else {
      out.append("null");
    }
    out.push_back('}');
  }
  out.push_back(']');
  append_json_key(out, "inside_count");
  append_json_number(out, list.inside_count);
  append_json_key(out, "inside");
  out.push_back('[');
  for (std::uint32_t i : list.inside) {
    if (out.back() != '[') out.push_back(',');
    append_json_number(out, i);
  }
  out.push_back(']');
  // [folder, how many of `inside` it holds], where any does.
  if (!list.holding.empty()) {
    append_json_key(out, "holding");
    out.push_back('[');
    for (const TreeList::Holding& h : list.holding) {
      if (out.back() != '[') out.push_back(',');
      out.push_back('[');
      append_json_number(out, h.folder);
      out.push_back(',');
      append_json_number(out, h.count);
      out.push_back(']');
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

std::string kinds_json(const FileKinds& kinds) {
  std::string out = "{";
  append_json_key(out, "kinds");
  out.push_back('[');
  for (const KindTotal& k : kinds.kinds) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_json_key(out, "extension");
    append_json_string(out, k.extension);
    append_json_key(out, "bytes");
    append_json_number(out, k.bytes);
    append_json_key(out, "files");
    append_json_number(out, k.files);
    out.push_back('}');
  }
  out.push_back(']');
  const std::pair<std::string_view, std::uint64_t> numbers[] = {
      {"other_kinds", kinds.other_kinds},     {"other_bytes", kinds.other_bytes}, {"other_files", kinds.other_files},
      {"grouped_bytes", kinds.grouped_bytes}, {"grouped_files", kinds.grouped_files}, {"total", kinds.total},
  };
  for (auto [key, value] : numbers) {
    append_json_key(out, key);
    append_json_number(out, value);
  }
  out.push_back('}');
  return out;
}

std::string folder_items_json(const HeldTree& tree, std::uint32_t folder, std::uint64_t offset, ListOptions options) {
  TreeList items = folder_items(tree, folder, offset, LIST_PAGE, options);
  std::string out = "{";
  append_json_key(out, "folder");
  append_json_number(out, folder);
  append_json_key(out, "offset");
  append_json_number(out, std::min<std::uint64_t>(offset, items.count));
  append_json_key(out, "count");
  append_json_number(out, items.count);
  append_json_key(out, "items");
  out.push_back('[');
  for (std::uint32_t i : items.ids) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_node_facts(out, tree, i);
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

std::string folder_files_json(const HeldTree& tree, std::uint32_t group, const LiveFolder& listing,
                              std::uint64_t offset, std::uint64_t read_at_ms) {
  std::uint32_t folder = tree.ancestors(group).size() >= 2 ? tree.ancestors(group).end()[-2] : 0;
  std::vector<std::size_t> order(listing.files.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const LiveFile &fa = listing.files[a], &fb = listing.files[b];
    return fa.size != fb.size ? fa.size > fb.size : fa.name < fb.name;
  });
  std::uint64_t all = 0, before = 0;
  for (const LiveFile& f : listing.files) all += f.size;
  std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(offset, order.size()));
  for (std::size_t k = 0; k < first; ++k) before += listing.files[order[k]].size;
  std::size_t last = std::min(order.size(), first + CHILDREN_SHOWN);
  std::string out = "{";
  append_json_key(out, "path");
  append_path(out, tree, folder);
  const std::pair<std::string_view, std::uint64_t> numbers[] = {
      {"total", tree.node(0).size},  {"offset", first},      {"offset_size", before},
      {"read_at_ms", read_at_ms},    {"listed", order.size()}, {"unreadable", listing.unreadable},
      {"group_files", tree.node(group).files},
  };
  for (auto [key, value] : numbers) {
    append_json_key(out, key);
    append_json_number(out, value);
  }
  append_json_key(out, "error");
  append_json_string(out, listing.error);
  append_json_key(out, "node");
  out.push_back('{');
  append_json_key(out, "id");
  append_json_number(out, folder);
  append_json_key(out, "name");
  append_json_string(out, tree.name(folder));
  out.append(",\"kind\":\"dir\"");
  append_json_key(out, "size");
  append_json_number(out, all);
  append_json_key(out, "files");
  append_json_number(out, order.size());
  out.append(",\"denied\":false,\"has_children\":true");
  append_json_key(out, "files_of");
  append_json_number(out, group);
  append_json_key(out, "children");
  out.push_back('[');
  std::uint64_t shown = 0;
  for (std::size_t k = first; k < last; ++k) {
    const LiveFile& f = listing.files[order[k]];
    if (k > first) out.push_back(',');
    out.append("{\"id\":null");
    append_json_key(out, "name");
    append_json_string(out, f.name);
    out.append(",\"kind\":\"file\"");
    append_json_key(out, "size");
    append_json_number(out, f.size);
    out.append(",\"files\":1,\"denied\":false,\"has_children\":false}");
    shown += f.size;
  }
  out.push_back(']');
  append_json_key(out, "rest_count");
  append_json_number(out, order.size() - last);
  append_json_key(out, "rest_size");
  append_json_number(out, all - before - shown);
  out.append("}}");
  return out;
}

}  // namespace hsc::app
