#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>

#include "frontend/window/tree_json.h"

namespace hsc::app {
namespace {

constexpr unsigned MAX_DEPTH = 6;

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

}  // namespace

bool shown_on_first_page(const HeldTree& tree, std::uint32_t folder, std::uint32_t child, NodeView view) {
  NodePlan plan = plan_nodes(tree, folder, 1, 0, view);
  auto shown = plan.shown.find(folder);
  return shown != plan.shown.end() && std::find(shown->second.begin(), shown->second.end(), child) != shown->second.end();
}

namespace {

// A node and the children the plan shows of it, as JSON: a nesting as deep
// as the plan (a few levels: the recursion is bounded by MAX_DEPTH, not by
// the tree).
void write_node(JsonWriter& json, const HeldTree& tree, const NodePlan& plan, std::uint32_t i) {
  const HeldTree::Node& n = tree.node(i);
  json.begin_object();
  write_node_facts(json, tree, i);
  auto shown = plan.shown.find(i);
  if (shown != plan.shown.end()) {
    json.begin_array("children");
    std::uint64_t rest_count = 0, rest_size = 0, rest_apparent = 0;
    for (std::uint32_t c = i + 1; c < n.end; c = tree.node(c).end) {
      if ((tree.node(c).flags & NODE_GONE) != 0) continue;
      ++rest_count;
      rest_size += bytes_of(tree.node(c), Measure::Disk);
      rest_apparent += bytes_of(tree.node(c), Measure::Apparent);
    }
    for (std::uint32_t c : shown->second) {
      write_node(json, tree, plan, c);
      rest_size -= bytes_of(tree.node(c), Measure::Disk);
      rest_apparent -= bytes_of(tree.node(c), Measure::Apparent);
    }
    json.end_array();
    if (i == plan.asked) {
      rest_count -= plan.skipped;
      rest_size -= plan.skipped_size;
      rest_apparent -= plan.skipped_apparent;
    }
    json.number("rest_count", rest_count - shown->second.size());
    json.number("rest_size", rest_size);
    json.number("rest_apparent", rest_apparent);
  }
  json.end_object();
}

}  // namespace

void write_path(JsonWriter& json, const HeldTree& tree, std::uint32_t id) {
  json.begin_array();
  for (std::uint32_t a : tree.ancestors(id)) {
    json.begin_object();
    json.number("id", a);
    json.text("name", tree.name(a));
    json.end_object();
  }
  json.end_array();
}

std::string node_json(const HeldTree& tree, std::uint32_t id, unsigned depth, std::uint64_t offset, NodeView view) {
  NodePlan plan = plan_nodes(tree, id, std::min(depth, MAX_DEPTH), offset, view);
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.key("path");
  write_path(json, tree, id);
  json.number("total", tree.node(0).size);
  json.number("total_apparent", tree.node(0).apparent);
  json.number("offset", plan.skipped);
  json.number("offset_size", plan.skipped_size);
  json.number("offset_apparent", plan.skipped_apparent);
  json.key("node");
  write_node(json, tree, plan, id);
  json.end_object();
  return out;
}

}  // namespace hsc::app
