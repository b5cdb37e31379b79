#include "frontend/window/routes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <queue>
#include <optional>
#include <unordered_map>

#include "frontend/act/descend.h"
#include "frontend/platform/system.h"
#include "frontend/platform/window_system.h"
#include "frontend/model/file_kinds.h"
#include "frontend/window/guard.h"
#include "frontend/model/json_out.h"
#include "frontend/window/live_folder.h"
#include "frontend/window/page_assets.h"
#include "frontend/window/reveal.h"
#include "frontend/model/tree_edit.h"
#include "frontend/model/tree_lists.h"

namespace hsc::app {
namespace {

constexpr std::string_view JSON_TYPE = "application/json";
constexpr unsigned MAX_DEPTH = 6;
constexpr std::size_t MAX_GROUPS = 500;
constexpr std::size_t MAX_FOLDER_CHILDREN = 100;
constexpr std::size_t NAME_HITS = 200;
constexpr std::size_t LARGEST_FILES = 100;
constexpr std::size_t KINDS_SHOWN = 40;
constexpr std::size_t DENIED_SHOWN = 1000;
constexpr std::size_t OUTLINED = 20000;  // ids of items to outline in the folder shown, at most

constexpr std::string_view KIND_NAMES[] = {"dir", "file", "small_files", "link", "mount", "hidden", "excluded"};
static_assert(std::size(KIND_NAMES) == static_cast<std::size_t>(NodeKind::Excluded) + 1, "a name for every kind");

std::string_view content_type(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

HttpResponse json(std::string body) { return {200, std::string(JSON_TYPE), std::move(body)}; }

HttpResponse problem(int status, std::string_view message) {
  std::string body = "{";
  append_json_key(body, "error");
  append_json_string(body, message);
  body.push_back('}');
  return {status, std::string(JSON_TYPE), std::move(body)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Which nodes get their children listed, and which of their children: the
// folders of the largest tiles first, each child whose tile would take a
// pixel or more of the map, until the budget is spent. What is left of a
// folder (too small to see, or past the budget) is summed up as its rest.
struct NodePlan {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> shown;  // node -> its shown children
  std::uint64_t skipped = 0;  // of the asked node's children, before the first shown
  std::uint64_t skipped_size = 0, skipped_apparent = 0;
  std::uint32_t asked = 0;
  Measure measure = Measure::Disk;
};

NodePlan plan_nodes(const HeldTree& tree, std::uint32_t id, unsigned depth, std::uint64_t offset, NodeView view) {
  NodePlan plan;
  plan.asked = id;
  plan.measure = view.measure;
  auto bytes = [&](std::uint32_t i) { return bytes_of(tree.node(i), view.measure); };
  auto larger = [&](std::uint32_t a, std::uint32_t b) {
    return ranks_before(tree, {view.measure, ListOrder::Size}, a, b);
  };
  struct Open {
    double area;
    std::uint32_t node;
    unsigned level;
    bool operator<(const Open& other) const { return area < other.area; }
  };
  std::size_t budget = NODE_BUDGET;
  std::priority_queue<Open> open;
  open.push({std::clamp(view.area, MIN_MAP_AREA, MAX_MAP_AREA), id, 0});
  // The area of the folders waiting: each folder gets a share of what is
  // left of the budget in proportion to its area, so that when the budget
  // cannot draw everything, every folder is drawn as finely as the others.
  double waiting = open.top().area;
  while (!open.empty() && budget > 0) {
    Open at = open.top();
    open.pop();
    double share = waiting > 0 ? at.area / waiting : 1;
    waiting -= at.area;
    if (at.level >= depth) continue;
    std::vector<std::uint32_t> children = tree.children(at.node);
    if (children.empty()) continue;
    std::uint64_t base = bytes(at.node);
    if (at.level == 0 && offset > 0) {
      std::sort(children.begin(), children.end(), larger);
      // A later page of the asked folder's children: the larger ones before
      // it are left out, neither drawn nor counted in the rest, and the
      // others have the whole map.
      std::size_t skip = std::min<std::uint64_t>(offset, children.size());
      plan.skipped = skip;
      for (std::size_t k = 0; k < skip; ++k) {
        plan.skipped_size += bytes_of(tree.node(children[k]), Measure::Disk);
        plan.skipped_apparent += bytes_of(tree.node(children[k]), Measure::Apparent);
      }
      children.erase(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(skip));
      base = 0;
      for (std::uint32_t c : children) base += bytes(c);
    }
    auto allowed = static_cast<std::size_t>(std::ceil(static_cast<double>(budget) * std::min(share, 1.0)));
    auto area_of = [&](std::uint32_t c) {
      return base > 0 ? at.area * static_cast<double>(bytes(c)) / static_cast<double>(base) : 0.0;
    };
    // Only the children that would take a pixel are ranked, and of those
    // only as many as the folder may show: a folder of a million items too
    // small to see costs one pass.
    auto visible = std::partition(children.begin(), children.end(),
                                  [&](std::uint32_t c) { return area_of(c) >= MIN_TILE_AREA; });
    auto ranked = std::min<std::size_t>(allowed, static_cast<std::size_t>(visible - children.begin()));
    std::partial_sort(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(ranked), visible, larger);
    std::size_t keep = 0;
    while (keep < ranked) {
      double area = area_of(children[keep]);
      if (tree.node(children[keep]).end > children[keep] + 1 && at.level + 1 < depth) {
        open.push({area, children[keep], at.level + 1});
        waiting += area;
      }
      ++keep;
    }
    children.resize(keep);
    budget -= keep;
    plan.shown.emplace(at.node, std::move(children));
  }
  return plan;
}

// True when `child` of `folder` has a tile of its own on the folder's first page.
bool shown_on_first_page(const HeldTree& tree, std::uint32_t folder, std::uint32_t child, NodeView view) {
  NodePlan plan = plan_nodes(tree, folder, 1, 0, view);
  auto shown = plan.shown.find(folder);
  return shown != plan.shown.end() && std::find(shown->second.begin(), shown->second.end(), child) != shown->second.end();
}

// The fields every list gives of a node.
void append_node_facts(std::string& out, const HeldTree& tree, std::uint32_t i) {
  const HeldTree::Node& n = tree.node(i);
  append_json_key(out, "id");
  append_json_number(out, i);
  append_json_key(out, "name");
  append_json_string(out, tree.name(i));
  append_json_key(out, "kind");
  append_json_string(out, KIND_NAMES[static_cast<int>(n.kind)]);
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

// The node and the children the plan shows, down to the depth asked (a
// few levels: the recursion is bounded by MAX_DEPTH, not by the tree).
void append_node(std::string& out, const HeldTree& tree, const NodePlan& plan, std::uint32_t i) {
  const HeldTree::Node& n = tree.node(i);
  out.push_back('{');
  append_node_facts(out, tree, i);
  auto shown = plan.shown.find(i);
  if (shown != plan.shown.end()) {
    append_json_key(out, "children");
    out.push_back('[');
    std::uint64_t rest_count = 0, rest_size = 0, rest_apparent = 0;
    for (std::uint32_t c = i + 1; c < n.end; c = tree.node(c).end) {
      if ((tree.node(c).flags & NODE_GONE) != 0) continue;
      ++rest_count;
      rest_size += bytes_of(tree.node(c), Measure::Disk);
      rest_apparent += bytes_of(tree.node(c), Measure::Apparent);
    }
    for (std::size_t k = 0; k < shown->second.size(); ++k) {
      if (k > 0) out.push_back(',');
      append_node(out, tree, plan, shown->second[k]);
      rest_size -= bytes_of(tree.node(shown->second[k]), Measure::Disk);
      rest_apparent -= bytes_of(tree.node(shown->second[k]), Measure::Apparent);
    }
    out.push_back(']');
    if (i == plan.asked) {
      rest_count -= plan.skipped;
      rest_size -= plan.skipped_size;
      rest_apparent -= plan.skipped_apparent;
    }
    append_json_key(out, "rest_count");
    append_json_number(out, rest_count - shown->second.size());
    append_json_key(out, "rest_size");
    append_json_number(out, rest_size);
    append_json_key(out, "rest_apparent");
    append_json_number(out, rest_apparent);
  }
  out.push_back('}');
}

// Items of the whole tree with their paths and the folders that hold them.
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
  out.append("]}");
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

// The measure and the order a list was asked in: "measure=apparent",
// "sort=name|count|time" (size on disk and the largest first otherwise).
ListOptions list_options(std::string_view query) {
  ListOptions options;
  if (query_value(query, "measure") == "apparent") options.measure = Measure::Apparent;
  std::string sort = query_value(query, "sort");
  if (sort == "name") options.order = ListOrder::Name;
  if (sort == "count") options.order = ListOrder::Count;
  if (sort == "time") options.order = ListOrder::Time;
  return options;
}

}  // namespace

std::string page_with_token(std::string_view page, std::string_view token) {
  constexpr std::string_view SLOT = "<meta name=\"hsc-token\" content=\"\">";
  std::string out(page);
  if (std::size_t at = out.find(SLOT); at != std::string::npos) {
    out.insert(at + SLOT.size() - 2, token);
  }
  return out;
}

bool has_query_key(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.substr(0, pair.find('=')) == key) return true;
  }
  return false;
}

std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string value;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '+') {
        value.push_back(' ');
      } else if (raw[k] == '%' && k + 2 < raw.size() && hex_value(raw[k + 1]) >= 0 && hex_value(raw[k + 2]) >= 0) {
        value.push_back(static_cast<char>(hex_value(raw[k + 1]) * 16 + hex_value(raw[k + 2])));
        k += 2;
      } else {
        value.push_back(raw[k]);
      }
    }
    return value;
  }
  return {};
}

namespace {

// The way from the scanned folder down to `id`, as [{"id","name"}...].
void append_path(std::string& out, const HeldTree& tree, std::uint32_t id) {
  out.push_back('[');
  for (std::uint32_t a : tree.ancestors(id)) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_json_key(out, "id");
    append_json_number(out, a);
    append_json_key(out, "name");
    append_json_string(out, tree.name(a));
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

std::string node_json(const HeldTree& tree, std::uint32_t id, unsigned depth, std::uint64_t offset, NodeView view) {
  NodePlan plan = plan_nodes(tree, id, std::min(depth, MAX_DEPTH), offset, view);
  std::string out = "{";
  append_json_key(out, "path");
  append_path(out, tree, id);
  append_json_key(out, "total");
  append_json_number(out, tree.node(0).size);
  append_json_key(out, "total_apparent");
  append_json_number(out, tree.node(0).apparent);
  append_json_key(out, "offset");
  append_json_number(out, plan.skipped);
  append_json_key(out, "offset_size");
  append_json_number(out, plan.skipped_size);
  append_json_key(out, "offset_apparent");
  append_json_number(out, plan.skipped_apparent);
  append_json_key(out, "node");
  append_node(out, tree, plan, id);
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

HttpResponse Routes::handle(const HttpRequest& request) {
  std::optional<std::string> rest = check_request(request.target, request.host, request.origin, secret_, port_);
  if (!rest) return {403, "", ""};
  // Only GET and HEAD read, and only POST with the page's token changes
  // anything; a preflight (OPTIONS) or any other method is refused, so no
  // other site can be allowed to send what a POST needs.
  bool reads = request.method == "GET" || request.method == "HEAD";
  if (!reads && (request.method != "POST" || !same_secret(request.token, token_))) return {403, "", ""};
  std::string_view path = *rest, query;
  if (std::size_t mark = path.find('?'); mark != std::string_view::npos) {
    query = path.substr(mark + 1);
    path = path.substr(0, mark);
  }
  return route(request.method, path, query);
}

HttpResponse Routes::route(const std::string& method, std::string_view path, std::string_view query) {
  bool get = method == "GET" || method == "HEAD", post = method == "POST";
  if (!path.starts_with("/api/")) {
    std::string_view name = path == "/" ? "index.html" : path.substr(1);
    for (const PageAsset& asset : page_assets()) {
      if (asset.name != name) continue;
      if (!get) return problem(405, "the page's files are only read");
      if (name == "index.html") return {200, std::string(content_type(name)), page_with_token(asset.bytes, token_)};
      return {200, std::string(content_type(name)), std::string(asset.bytes)};
    }
    return problem(404, "no such file");
  }
  path.remove_prefix(5);
  // A scan read from a file names paths that were not seen here and now:
  // while it is shown, nothing that acts is done; only a new scan, a stop
  // and the page's goodbye are taken.
  if (post && path != "scan" && path != "stop" && path != "bye" && state_.scan().read_only) {
    return problem(409, "this scan was read from a file: nothing is acted on from it");
  }
  if (path == "state") {
    if (!get) return problem(405, "state is only read");
    return json(state_json());
  }
  if (path == "node") {
    if (!get) return problem(405, "nodes are only read");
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
  if (path == "list") {
    // The items of one folder, a page at a time, in the order asked.
    if (!get) return problem(405, "lists are only read");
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
  if (path == "find" || path == "largest-files" || path == "kinds" || path == "kind-files" || path == "denied" ||
      path == "excluded" ||
      path == "files") {
    if (!get) return problem(405, "lists are only read");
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
    auto with_time = [](std::string body, std::uint64_t took_us) {
      std::string head = "{";
      append_json_key(head, "took_us");
      append_json_number(head, took_us);
      head.push_back(',');
      return json(head + body.substr(1));
    };
    ListOptions options = list_options(query);
    // The items below the folder shown ("within"), to be outlined there.
    std::optional<Within> within;
    if (std::string within_text = query_value(query, "within"); !within_text.empty()) {
      std::uint64_t folder = 0;
      if (!parse_number(within_text, folder) || folder >= tree.count()) return problem(400, "within: a node id");
      within = Within{static_cast<std::uint32_t>(folder), OUTLINED};
    }
    if (path == "find") {
      NamePattern pattern(query_value(query, "q"));
      auto [found, took] = timed([&] { return find_by_name(tree, pattern, NAME_HITS, options, within); });
      return with_time(tree_list_json(tree, found, "hits"), took);
    }
    if (path == "largest-files") {
      auto [largest, took] = timed([&] { return largest_files(tree, LARGEST_FILES, options.measure); });
      return with_time(tree_list_json(tree, largest, "files"), took);
    }
    if (path == "kind-files") {
      std::string extension = query_value(query, "ext");
      auto [files, took] = timed([&] { return files_of_kind(tree, extension, within ? within->folder : 0, OUTLINED); });
      files.ids.clear();
      return with_time(tree_list_json(tree, files, "files"), took);
    }
    if (path == "denied") return json(tree_list_json(tree, denied_folders(tree, DENIED_SHOWN), "folders"));
    if (path == "excluded") return json(tree_list_json(tree, excluded_entries(tree, DENIED_SHOWN), "entries"));
    if (path == "kinds") {
      auto [kinds, took] = timed([&] { return file_kinds(tree, KINDS_SHOWN, options.measure); });
      return with_time(kinds_json(kinds), took);
    }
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
  if (path == "dupes") {
    if (!get) return problem(405, "use dupes/start to search");
    DupesSnapshot dupes = state_.dupes();
    if (!dupes.report) return problem(409, "no search has finished");
    // The search's serial first: the page sends it back with every action.
    std::string body = dupes_report_json(*dupes.report, MAX_GROUPS, MAX_FOLDER_CHILDREN, dupes.plan.get());
    std::string head = "{";
    append_json_key(head, "serial");
    append_json_number(head, dupes.serial);
    if (body.size() > 2) head.push_back(',');
    return json(head + body.substr(1));
  }
  if (path == "history" || path.starts_with("whatgrew")) {
    if (!get) return problem(405, "saved scans are only read");
    std::optional<ApiAnswer> answer = what_grew_.route(state_, path, query);
    if (!answer) return problem(404, "no such call");
    return {answer->status, std::string(JSON_TYPE), std::move(answer->body)};
  }
  if (path == "actions") {
    if (!get) return problem(405, "the actions list is only read");
    return json(actions_.actions_json());
  }
  if (path == "reveal") {
    if (!post) return problem(405, "this starts a program: use POST");
    ScanSnapshot scan = state_.scan();
    if (!scan.tree) return problem(409, "no scan has finished");
    std::uint64_t id = 0, serial = 0;
    if (!parse_number(query_value(query, "id"), id)) return problem(400, "id: a node id");
    if (!parse_number(query_value(query, "serial"), serial)) return problem(400, "serial: the scan shown");
    RevealTarget target;
    if (std::string why = actions_.check_reveal(state_, id, serial, target); !why.empty()) return problem(409, why);
    bool started = file_manager_ ? file_manager_(target.item, target.folder)
                                 : show_in_file_manager(target.item, target.folder);
    if (!started) return problem(500, "no file manager could be started");
    std::string body = "{";
    append_json_key(body, "folder");
    append_json_string(body, target.folder);
    body.push_back('}');
    return json(std::move(body));
  }
  if (path == "act" || path == "undo" || path == "dupes/act") {
    if (!post) return problem(405, "this changes files: use POST");
    std::string error, body;
    std::vector<std::uint64_t> ids;
    std::uint64_t group = 0, keep = 0, serial = 0;
    if (path == "undo") {
      body = actions_.undo(state_, error);
    } else if (path == "act") {
      if (!parse_id_list(query_value(query, "ids"), ids)) return problem(400, "ids: a list of node ids");
      if (!parse_number(query_value(query, "serial"), serial)) return problem(400, "serial: the scan shown");
      body = actions_.act_on_nodes(state_, query_value(query, "op"), ids, serial, error);
    } else {
      if (!parse_number(query_value(query, "group"), group) || !parse_number(query_value(query, "keep"), keep) ||
          !parse_id_list(query_value(query, "copies"), ids)) {
        return problem(400, "group, keep and copies: numbers");
      }
      if (!parse_number(query_value(query, "search"), serial)) return problem(400, "search: the search shown");
      body = actions_.act_on_dupes(state_, query_value(query, "op"), serial, group, keep, ids, error);
    }
    if (!error.empty()) return problem(409, error);
    return json(std::move(body));
  }
  if (path == "rescan") {
    if (!post) return problem(405, "this scans a folder again: use POST");
    std::uint64_t id = 0, serial = 0;
    if (!parse_number(query_value(query, "id"), id)) return problem(400, "id: a node id");
    if (!parse_number(query_value(query, "serial"), serial)) return problem(400, "serial: the scan shown");
    if (std::string error = state_.start_rescan(id, serial); !error.empty()) return problem(409, error);
    return json(state_json());
  }
  if (path != "scan" && path != "dupes/start" && path != "stop" && path != "bye") return problem(404, "no such call");
  if (!post) return problem(405, "this changes the state: use POST");
  std::string error;
  if (path == "scan") {
    // What to leave out, one pattern a line, when the page says; else what
    // the last scan left out.
    ScanExclusions exclusions = state_.scan().exclusions;
    if (has_query_key(query, "exclude") || has_query_key(query, "one_fs")) {
      exclusions = {};
      exclusions.patterns = patterns_of(query_value(query, "exclude"));
      exclusions.one_file_system = query_value(query, "one_fs") == "1";
    }
    error = state_.start_scan(query_value(query, "folder"), exclusions);
  } else if (path == "dupes/start") {
    error = state_.start_dupes();
  } else if (path == "stop") {
    state_.stop();
  } else if (path == "bye") {
    // The page is closing; the server counts it and ends soon unless the
    // page comes back.
  }
  if (!error.empty()) return problem(400, error);
  return json(state_json());
}

std::string Routes::state_json() const {
  ScanSnapshot scan = state_.scan();
  DupesSnapshot dupes = state_.dupes();
  std::string out = "{";
  append_json_key(out, "scan");
  out.push_back('{');
  append_json_key(out, "state");
  append_json_string(out, job_state_name(scan.state));
  append_json_key(out, "serial");
  append_json_number(out, scan.serial);
  append_json_key(out, "folder");
  append_json_string(out, scan.folder);
  append_json_key(out, "elapsed_ms");
  if (scan.state == JobState::Idle) {
    append_json_number(out, 0);
  } else {
    auto until = scan.state == JobState::Running ? std::chrono::steady_clock::now() : scan.ended;
    append_json_number(out, static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - scan.started).count()));
  }
  // Once there is a tree, its root's totals, which follow every action;
  // while a scan runs, its progress.
  const bool held = scan.tree && scan.state != JobState::Running;
  append_json_key(out, "files");
  append_json_number(out, held ? scan.tree->node(0).files : scan.counts.files);
  append_json_key(out, "bytes");
  append_json_number(out, held ? scan.tree->node(0).size : scan.counts.bytes);
  append_json_key(out, "volume_used");
  append_json_number(out, scan.counts.volume_used);
  append_json_key(out, "nodes");
  append_json_number(out, scan.nodes_read);
  append_json_key(out, "denied");
  append_json_number(out, scan.denied);
  append_json_key(out, "excluded");
  append_json_number(out, scan.excluded);
  append_json_key(out, "exclude");
  out.push_back('[');
  for (const std::string& pattern : scan.exclusions.patterns) {
    if (out.back() != '[') out.push_back(',');
    append_json_string(out, pattern);
  }
  out.push_back(']');
  append_json_key(out, "one_file_system");
  out.append(scan.exclusions.one_file_system ? "true" : "false");
  append_json_key(out, "error");
  append_json_string(out, scan.error);
  append_json_key(out, "held_bytes");
  append_json_number(out, scan.tree ? scan.tree->held_bytes() : 0);
  append_json_key(out, "read_only");
  out.append(scan.read_only ? "true" : "false");
  append_json_key(out, "source");
  append_json_string(out, scan.source);
  append_json_key(out, "saved_as");
  append_json_string(out, scan.saved_as);
  append_json_key(out, "save_error");
  append_json_string(out, scan.save_error);
  append_json_key(out, "saving");
  out.append(scan.saving ? "true" : "false");
  append_json_key(out, "rescanning");
  append_json_string(out, scan.rescanning);
  append_json_key(out, "rescan_error");
  append_json_string(out, scan.rescan_error);
  out.push_back('}');
  append_json_key(out, "dupes");
  out.push_back('{');
  append_json_key(out, "state");
  append_json_string(out, job_state_name(dupes.state));
  append_json_key(out, "serial");
  append_json_number(out, dupes.serial);
  append_json_key(out, "folder");
  append_json_string(out, dupes.folder);
  append_json_key(out, "stage");
  static constexpr std::string_view STAGES[] = {"listing", "partial", "full"};
  append_json_string(out, STAGES[static_cast<int>(dupes.progress.stage)]);
  append_json_key(out, "done");
  append_json_number(out, dupes.progress.done);
  append_json_key(out, "total");
  append_json_number(out, dupes.progress.total);
  append_json_key(out, "error");
  append_json_string(out, dupes.error);
  out.push_back('}');
  append_json_key(out, "recent");
  out.push_back('[');
  for (const std::string& folder : state_.recent()) {
    if (out.back() != '[') out.push_back(',');
    append_json_string(out, folder);
  }
  out.append("]}");
  return out;
}

}  // namespace hsc::app
