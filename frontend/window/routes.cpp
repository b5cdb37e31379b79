#include "frontend/window/routes.h"

#include <chrono>

#include "frontend/window/guard.h"
#include "frontend/window/page_assets.h"

namespace hsc::app {
namespace {

// The type comes from the ending alone, compared with case, so "A.HTML" would go out as plain
// bytes. An asset of a new type needs a line here, or it is sent as application/octet-stream.
std::string_view content_type(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

// A call: its path (a prefix, with `prefix`), whether it changes anything
// (a POST with the page's token) or only reads (GET or HEAD), what a
// request by the other method is told, and its answer.
struct Routes::Call {
  std::string_view path;
  // With this set, "whatgrew" also takes longer paths that begin with it; the answer is handed the
  // full path and can tell them apart.
  bool prefix;
  bool changes;
  std::string_view wrong_method;
  Answer answer;
};

// A page without the slot comes back unchanged. The token is written in without escaping, which
// relies on it holding no quote or markup.
std::string page_with_token(std::string_view page, std::string_view token) {
  constexpr std::string_view SLOT = "<meta name=\"hsc-token\" content=\"\">";
  std::string out(page);
  if (std::size_t at = out.find(SLOT); at != std::string::npos) {
    // The slot ends in a closing quote and a bracket, so two characters before its end is the
    // point between the two quotes of content.
    out.insert(at + SLOT.size() - 2, token);
  }
  return out;
}

HttpResponse Routes::handle(const HttpRequest& request) {
  // What comes back is the target with the secret taken off; path and query below are views into
  // it, so it has to outlive the call to route.
  std::optional<std::string> rest = check_request(request.target, request.host, request.origin, secret_, port_);
  if (!rest) return {403, "", ""};
  // Only GET and HEAD read, and only POST with the page's token changes
  // anything; a preflight (OPTIONS) or any other method is refused, so no
  // other site can be allowed to send what a POST needs.
  bool reads = request.method == "GET" || request.method == "HEAD";
  // The token is asked of every POST before its path is looked at, even one to a page file or an
  // unknown call.
  if (!reads && (request.method != "POST" || !same_secret(request.token, token_))) return {403, "", ""};
  std::string_view path = *rest, query;
  // The split is at the first question mark: "/api/node?id=5" gives "/api/node" and "id=5".
  // Without one, the query stays empty.
  if (std::size_t mark = path.find('?'); mark != std::string_view::npos) {
    query = path.substr(mark + 1);
    path = path.substr(0, mark);
  }
  return route(request.method, path, query);
}

HttpResponse Routes::page_file(bool get, std::string_view path) const {
  // "/" means the index page; otherwise the leading slash is dropped, so "/treemap.js" looks up
  // "treemap.js". The name is only compared with the embedded assets and never opened as a path on
  // disk.
  std::string_view name = path == "/" ? "index.html" : path.substr(1);
  for (const PageAsset& asset : page_assets()) {
    if (asset.name != name) continue;
    if (!get) return problem(405, "the page's files are only read");
    // Only the index page gets the token; the other assets go out byte for byte.
    if (name == "index.html") return {200, std::string(content_type(name)), page_with_token(asset.bytes, token_)};
    return {200, std::string(content_type(name)), std::string(asset.bytes)};
  }
  return problem(404, "no such file");
}

HttpResponse Routes::route(const std::string& method, std::string_view path, std::string_view query) {
  // The first matching line wins. All but "whatgrew" match the whole path, so "dupes" does not
  // swallow "dupes/start" though it stands before it.
  static constexpr Call CALLS[] = {
      {"state", false, false, "state is only read", &Routes::state},
      {"node", false, false, "nodes are only read", &Routes::node},
      {"list", false, false, "lists are only read", &Routes::list},
      {"find", false, false, "lists are only read", &Routes::tree_list},
      {"largest-files", false, false, "lists are only read", &Routes::tree_list},
      {"kinds", false, false, "lists are only read", &Routes::tree_list},
      {"kind-files", false, false, "lists are only read", &Routes::tree_list},
      {"denied", false, false, "lists are only read", &Routes::tree_list},
      {"excluded", false, false, "lists are only read", &Routes::tree_list},
      {"files", false, false, "lists are only read", &Routes::group_files},
      {"dupes", false, false, "use dupes/start to search", &Routes::dupes},
      {"history", false, false, "saved scans are only read", &Routes::saved},
      {"whatgrew", true, false, "saved scans are only read", &Routes::saved},
      {"actions", false, false, "the actions list is only read", &Routes::actions},
      {"reveal", false, true, "this starts a program: use POST", &Routes::reveal},
      {"act", false, true, "this changes files: use POST", &Routes::act},
      {"undo", false, true, "this changes files: use POST", &Routes::act},
      {"dupes/act", false, true, "this changes files: use POST", &Routes::act},
      {"rescan", false, true, "this scans a folder again: use POST", &Routes::rescan},
      {"scan", false, true, "this changes the state: use POST", &Routes::change},
      {"dupes/start", false, true, "this changes the state: use POST", &Routes::change},
      {"stop", false, true, "this changes the state: use POST", &Routes::change},
      {"bye", false, true, "this changes the state: use POST", &Routes::change},
  };
  // HEAD is routed just as GET is and gets the same response from here.
  bool get = method == "GET" || method == "HEAD", post = method == "POST";
  if (!path.starts_with("/api/")) return page_file(get, path);
  path.remove_prefix(5);
  // A scan read from a file names paths that were not seen here and now:
  // while it is shown, nothing that acts is done; only a new scan, a stop
  // and the page's goodbye are taken.
  if (post && path != "scan" && path != "stop" && path != "bye" && state_.scan().read_only) {
    // This comes before the table, so a POST to an unknown or read-only call also gets 409 here,
    // not 404 or 405.
    return problem(409, "this scan was read from a file: nothing is acted on from it");
  }
  for (const Call& call : CALLS) {
    if (call.prefix ? !path.starts_with(call.path) : path != call.path) continue;
    if (call.changes ? !post : !get) return problem(405, call.wrong_method);
    // The path goes along as the name, which is how an answer serving several lines, such as
    // change, knows which was called.
    return (this->*call.answer)(path, query);
  }
  return problem(404, "no such call");
}

HttpResponse Routes::state(std::string_view, std::string_view) { return json(state_json()); }

// The error stays empty for "stop" and "bye", so those two always answer with the state; only
// starting a scan or a search can be refused.
HttpResponse Routes::change(std::string_view name, std::string_view query) {
  std::string error;
  if (name == "scan") {
    // What to leave out, one pattern a line, when the page says; else what
    // the last scan left out.
    ScanExclusions exclusions = state_.scan().exclusions;
    // Either key alone replaces the whole set: a query with only one_fs does not keep the last
    // scan's patterns.
    if (has_query_key(query, "exclude") || has_query_key(query, "one_fs")) {
      exclusions = {};
      exclusions.patterns = patterns_of(query_value(query, "exclude"));
      exclusions.one_file_system = query_value(query, "one_fs") == "1";
    }
    error = state_.start_scan(query_value(query, "folder"), exclusions);
  } else if (name == "dupes/start") {
    error = state_.start_dupes();
  } else if (name == "stop") {
    state_.stop();
  }
  // "bye": the page is closing; the server counts it and ends soon unless
  // the page comes back.
  if (!error.empty()) return problem(400, error);
  return json(state_json());
}

// A node id has meaning only within one tree, so the page sends the serial of the scan it took the
// id from. Numbers that do not parse get 400; a refusal by the state gets 409.
HttpResponse Routes::rescan(std::string_view, std::string_view query) {
  std::uint64_t id = 0, serial = 0;
  if (!parse_number(query_value(query, "id"), id)) return problem(400, "id: a node id");
  if (!parse_number(query_value(query, "serial"), serial)) return problem(400, "serial: the scan shown");
  if (std::string error = state_.start_rescan(id, serial); !error.empty()) return problem(409, error);
  return json(state_json());
}

std::string Routes::state_json() const {
  ScanSnapshot scan = state_.scan();
  DupesSnapshot dupes = state_.dupes();
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.begin_object("scan");
  json.text("state", job_state_name(scan.state));
  json.number("serial", scan.serial);
  json.text("folder", scan.folder);
  if (scan.state == JobState::Idle) {
    json.number("elapsed_ms", 0);
  } else {
    auto until = scan.state == JobState::Running ? std::chrono::steady_clock::now() : scan.ended;
    json.number("elapsed_ms", static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - scan.started).count()));
  }
  // Once there is a tree, its root's totals, which follow every action;
  // while a scan runs, its progress.
  const bool held = scan.tree && scan.state != JobState::Running;
  json.number("files", held ? scan.tree->node(0).files : scan.counts.files);
  json.number("bytes", held ? scan.tree->node(0).size : scan.counts.bytes);
  json.number("volume_used", scan.counts.volume_used);
  json.number("nodes", scan.nodes_read);
  json.number("denied", scan.denied);
  json.number("excluded", scan.excluded);
  json.begin_array("exclude");
  for (const std::string& pattern : scan.exclusions.patterns) json.text(pattern);
  json.end_array();
  json.boolean("one_file_system", scan.exclusions.one_file_system);
  json.text("error", scan.error);
  json.text("way", scan.counts.way);
  json.number("held_bytes", scan.tree ? scan.tree->held_bytes() : 0);
  json.boolean("read_only", scan.read_only);
  json.text("source", scan.source);
  json.text("saved_as", scan.saved_as);
  json.text("save_error", scan.save_error);
  json.boolean("saving", scan.saving);
  json.text("rescanning", scan.rescanning);
  json.text("rescan_error", scan.rescan_error);
  json.end_object();
  json.begin_object("dupes");
  json.text("state", job_state_name(dupes.state));
  json.number("serial", dupes.serial);
  json.text("folder", dupes.folder);
  static constexpr std::string_view STAGES[] = {"listing", "partial", "full"};
  json.text("stage", STAGES[static_cast<int>(dupes.progress.stage)]);
  json.number("done", dupes.progress.done);
  json.number("total", dupes.progress.total);
  json.text("error", dupes.error);
  json.end_object();
  json.begin_array("recent");
  for (const std::string& folder : state_.recent()) json.text(folder);
  json.end_array();
  json.end_object();
  return out;
}

}  // namespace hsc::app
