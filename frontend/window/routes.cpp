#include "frontend/window/routes.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <unordered_map>

#include "frontend/window/guard.h"
#include "frontend/window/json_out.h"
#include "frontend/window/page_assets.h"

namespace hsc::app {
namespace {

constexpr std::string_view JSON_TYPE = "application/json";
constexpr unsigned MAX_DEPTH = 6;
constexpr std::size_t MAX_GROUPS = 500;
constexpr std::size_t MAX_FOLDER_CHILDREN = 100;

constexpr std::string_view KIND_NAMES[] = {"dir", "file", "small_files", "link", "mount", "hidden"};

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

// Which nodes get their children listed: breadth first from the asked node,
// the largest first, until the budget is spent.
struct NodePlan {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> shown;  // node -> its shown children
};

NodePlan plan_nodes(const HeldTree& tree, std::uint32_t id, unsigned depth) {
  NodePlan plan;
  std::size_t budget = NODE_BUDGET;
  std::deque<std::pair<std::uint32_t, unsigned>> queue{{id, 0}};
  while (!queue.empty() && budget > 0) {
    auto [at, level] = queue.front();
    queue.pop_front();
    if (level >= depth) continue;
    std::vector<std::uint32_t> children = tree.children(at);
    if (children.empty()) continue;
    std::sort(children.begin(), children.end(), [&](std::uint32_t a, std::uint32_t b) {
      return tree.node(a).size != tree.node(b).size ? tree.node(a).size > tree.node(b).size : a < b;
    });
    children.resize(std::min({children.size(), CHILDREN_SHOWN, budget}));
    budget -= children.size();
    for (std::uint32_t c : children) queue.emplace_back(c, level + 1);
    plan.shown.emplace(at, std::move(children));
  }
  return plan;
}

void append_node(std::string& out, const HeldTree& tree, const NodePlan& plan, std::uint32_t i) {
  const HeldTree::Node& n = tree.node(i);
  out.push_back('{');
  append_json_key(out, "id");
  append_json_number(out, i);
  append_json_key(out, "name");
  append_json_string(out, tree.name(i));
  append_json_key(out, "kind");
  append_json_string(out, KIND_NAMES[static_cast<int>(n.kind)]);
  append_json_key(out, "size");
  append_json_number(out, n.size);
  append_json_key(out, "files");
  append_json_number(out, n.files);
  append_json_key(out, "denied");
  out.append((n.flags & NODE_DENIED) != 0 ? "true" : "false");
  append_json_key(out, "has_children");
  out.append(n.end > i + 1 ? "true" : "false");
  auto shown = plan.shown.find(i);
  if (shown != plan.shown.end()) {
    append_json_key(out, "children");
    out.push_back('[');
    std::uint64_t rest_size = 0, rest_count = 0;
    std::uint64_t shown_size = 0;
    for (std::size_t k = 0; k < shown->second.size(); ++k) {
      if (k > 0) out.push_back(',');
      append_node(out, tree, plan, shown->second[k]);
      shown_size += tree.node(shown->second[k]).size;
    }
    for (std::uint32_t c = i + 1; c < n.end; c = tree.node(c).end) {
      if ((tree.node(c).flags & NODE_GONE) != 0) continue;
      ++rest_count;
      rest_size += tree.node(c).size;
    }
    out.push_back(']');
    append_json_key(out, "rest_count");
    append_json_number(out, rest_count - shown->second.size());
    append_json_key(out, "rest_size");
    append_json_number(out, rest_size - shown_size);
  }
  out.push_back('}');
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

std::string node_json(const HeldTree& tree, std::uint32_t id, unsigned depth) {
  NodePlan plan = plan_nodes(tree, id, std::min(depth, MAX_DEPTH));
  std::string out = "{";
  append_json_key(out, "path");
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
  append_json_key(out, "total");
  append_json_number(out, tree.node(0).size);
  append_json_key(out, "node");
  append_node(out, tree, plan, id);
  out.push_back('}');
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
    std::uint64_t id = 0, depth = 3;
    std::string id_text = query_value(query, "id"), depth_text = query_value(query, "depth");
    if ((!id_text.empty() && !parse_number(id_text, id)) || (!depth_text.empty() && !parse_number(depth_text, depth)) ||
        id >= scan.tree->count()) {
      return problem(400, "no such node");
    }
    return json(node_json(*scan.tree, static_cast<std::uint32_t>(id), static_cast<unsigned>(depth)));
  }
  if (path == "dupes") {
    if (!get) return problem(405, "use dupes/start to search");
    DupesSnapshot dupes = state_.dupes();
    if (!dupes.report) return problem(409, "no search has finished");
    return json(dupes_report_json(*dupes.report, MAX_GROUPS, MAX_FOLDER_CHILDREN));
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
  if (path == "act" || path == "undo" || path == "dupes/act") {
    if (!post) return problem(405, "this changes files: use POST");
    std::string error, body;
    std::vector<std::uint64_t> ids;
    std::uint64_t group = 0, keep = 0;
    if (path == "undo") {
      body = actions_.undo(state_, error);
    } else if (path == "act") {
      if (!parse_id_list(query_value(query, "ids"), ids)) return problem(400, "ids: a list of node ids");
      body = actions_.act_on_nodes(state_, query_value(query, "op"), ids, error);
    } else {
      if (!parse_number(query_value(query, "group"), group) || !parse_number(query_value(query, "keep"), keep) ||
          !parse_id_list(query_value(query, "copies"), ids)) {
        return problem(400, "group, keep and copies: numbers");
      }
      body = actions_.act_on_dupes(state_, query_value(query, "op"), group, keep, ids, error);
    }
    if (!error.empty()) return problem(409, error);
    return json(std::move(body));
  }
  if (path != "scan" && path != "dupes/start" && path != "stop" && path != "bye") return problem(404, "no such call");
  if (!post) return problem(405, "this changes the state: use POST");
  std::string error;
  if (path == "scan") {
    error = state_.start_scan(query_value(query, "folder"));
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
  append_json_key(out, "folder");
  append_json_string(out, scan.folder);
  append_json_key(out, "files");
  append_json_number(out, scan.counts.files);
  append_json_key(out, "bytes");
  append_json_number(out, scan.counts.bytes);
  append_json_key(out, "volume_used");
  append_json_number(out, scan.counts.volume_used);
  append_json_key(out, "nodes");
  append_json_number(out, scan.nodes_read);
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
  out.push_back('}');
  append_json_key(out, "dupes");
  out.push_back('{');
  append_json_key(out, "state");
  append_json_string(out, job_state_name(dupes.state));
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
