/*
 * Answers the calls that compare two saved scans of a folder and list the scans there are. Both
 * comparison calls go through compare() first, which settles on a pair of names, loads the two
 * files and leaves the diff, its two sides and their names in members; node() and changes() then
 * only read those. A later request for the same pair finds them in place and loads nothing. Errors
 * come back as ready answers, so an empty optional from compare() means the diff can be used.
 */
#include "frontend/window/what_grew.h"

#include <algorithm>
#include <future>

#include "frontend/saved/scan_store.h"
#include "frontend/model/diff_json.h"
#include "frontend/window/api_answers.h"
#include "frontend/window/tree_json.h"
#include "frontend/model/tree_edit.h"

namespace hsc::app {
namespace {

constexpr unsigned MAX_DEPTH = 6;
// Bounds both what the diff is built to keep and the "n" a request may ask for, so the two stay in
// step.
constexpr std::uint64_t MAX_CHANGES = 200;

// Days with as many decimals as it takes to read them back the same (two
// scans may be a few seconds apart), and rates with one.
constexpr int EXACT = -1, RATE_PLACES = 1;

// The folder whose scans are meant: the query's, else the scan's.
std::string wanted_folder(const WindowState& state, std::string_view query) {
  std::string folder = query_value(query, "folder");
  if (!folder.empty()) return folder;
  ScanSnapshot scan = state.scan();
  // The store's name for the folder comes first; the scan's own folder stands in when that is
  // empty.
  return scan.store_folder.empty() ? scan.folder : scan.store_folder;
}

double days_between(const DiffSide& older, const DiffSide& newer) {
  // The times are in seconds: scans 129600 seconds apart give 1.5.
  return static_cast<double>(newer.facts.time - older.facts.time) / 86400.0;
}

// Writes into the object the caller has open, so the tree and the list of changes carry the same
// members.
void write_item(JsonWriter& json, const TreeDiff& diff, const DiffItem& item) {
  json.number("id", item.id);
  json.text("name", diff.name(item));
  json.text("kind", kind_name(diff.kind(item)));
  json.text("change", change_name(item.change));
  json.number("old_size", diff.old_size(item));
  json.number("new_size", diff.new_size(item));
  json.signed_number("growth", item.growth);
  json.number("changed", diff.changed_bytes(item));
  json.boolean("denied", diff.denied(item));
  write_group_files(json, diff, item);
}

// A node and its changed children `depth` levels down, within `budget`
// nodes. Recurses at most MAX_DEPTH levels, whatever the tree's depth.
void write_node(JsonWriter& json, const TreeDiff& diff, const DiffItem& item, unsigned depth, std::size_t& budget) {
  json.begin_object();
  write_item(json, diff, item);
  bool has = diff.has_changed_children(item);
  json.boolean("has_children", has);
  // A node cut off here has no "children" and no "rest_" members; "has_children" still tells the
  // page there is more to ask for.
  if (depth > 0 && has && budget > 0) {
    std::vector<DiffItem> children = diff.changed_children(item);
    std::size_t shown = std::min({children.size(), DIFF_CHILDREN_SHOWN, budget});
    // The budget is shared by the whole walk and paid for all the children shown before going into
    // the first. With 10 left and 4 children, their descendants share the remaining 6; paying
    // later would let a deep first child spend what its siblings need.
    budget -= shown;
    json.begin_array("children");
    for (std::size_t k = 0; k < shown; ++k) write_node(json, diff, children[k], depth - 1, budget);
    json.end_array();
    std::int64_t rest = 0;
    std::uint64_t rest_changed = 0;
    // Growth and shrinkage cancel out in the sum: children left out with growths of -20 and 5 give
    // a "rest_growth" of -15. The changed bytes are added up separately for that reason.
    for (std::size_t k = shown; k < children.size(); ++k) {
      rest += children[k].growth;
      rest_changed += diff.changed_bytes(children[k]);
    }
    json.number("rest_count", children.size() - shown);
    json.signed_number("rest_growth", rest);
    json.number("rest_changed", rest_changed);
  }
  json.end_object();
}

}  // namespace

std::optional<HttpResponse> WhatGrew::route(const WindowState& state, std::string_view path, std::string_view query) {
  if (path == "history") return history(state, query);
  if (path == "whatgrew") return node(state, query);
  if (path == "whatgrew/changes") {
    if (std::optional<HttpResponse> failed = compare(state, query)) return failed;
    return changes(query);
  }
  // Not one of these calls; the caller gets no answer rather than an error.
  return std::nullopt;
}

HttpResponse WhatGrew::history(const WindowState& state, std::string_view query) {
  if (state.store_folder().empty()) return problem(409, "there is no folder for saved scans");
  std::string folder = wanted_folder(state, query);
  std::vector<std::string> problems;
  // What the store could not list does not fail the call; it goes out under "skipped".
  std::vector<SavedScan> scans = scans_of(ScanStore(state.store_folder()).list(problems), folder);
  return json_object([&](JsonWriter& json) {
    json.text("folder", folder);
    json.begin_array("scans");
    for (const SavedScan& s : scans) write_scan_json(json, "id", s.name, s.facts);
    json.end_array();
    json.begin_array("skipped");
    for (const std::string& p : problems) json.text(p);
    json.end_array();
  });
}

std::optional<HttpResponse> WhatGrew::compare(const WindowState& state, std::string_view query) {
  if (state.store_folder().empty()) return problem(409, "there is no folder for saved scans");
  std::string old_name = query_value(query, "old"), new_name = query_value(query, "new");
  std::vector<std::string> problems;
  // The whole store is listed, not one folder's scans, because names given in the query are looked
  // up among all of them.
  std::vector<SavedScan> all = ScanStore(state.store_folder()).list(problems);
  if (old_name.empty() || new_name.empty()) {
    // Since the last scan: the folder's two newest.
    std::vector<SavedScan> mine = scans_of(all, wanted_folder(state, query));
    if (new_name.empty() && !mine.empty()) new_name = mine[0].name;
    if (old_name.empty()) {
      // The list runs from newest to oldest, so the scan after the new one is the one before it in
      // time. With C, B, A and "new" given as B, the old one is A; with A there is none, and the
      // answer is 409.
      auto after = std::find_if(mine.begin(), mine.end(), [&](const SavedScan& s) { return s.name == new_name; });
      if (after != mine.end() && after + 1 != mine.end()) old_name = (after + 1)->name;
    }
    if (old_name.empty() || new_name.empty()) return problem(409, "there are fewer than two saved scans to compare");
  }
  if (diff_ && old_name == old_name_ && new_name == new_name_) return std::nullopt;
  auto find = [&](const std::string& name) {
    return std::find_if(all.begin(), all.end(), [&](const SavedScan& s) { return s.name == name; });
  };
  auto older = find(old_name), newer = find(new_name);
  if (older == all.end() || newer == all.end()) return problem(404, "no such saved scan");
  // Both files at once, each on a processor of its own.
  std::string error, old_error;
  // The path is copied into the task and each reader has its own error string, so the threads
  // share nothing they write. The future is declared after old_error and waits when destroyed, so
  // the string outlives the task even if the other load throws.
  std::future<std::optional<LoadedScan>> reading =
      std::async(std::launch::async, [&, path = older->path] { return load_scan_file(path, old_error); });
  std::optional<LoadedScan> b = load_scan_file(newer->path, error);
  std::optional<LoadedScan> a = reading.get();
  if (!a) return problem(422, old_error);
  if (!b) return problem(422, error);
  // Reached only once both files are loaded, so a failed load leaves the previous comparison
  // usable. It is let go before the new diff is built, and the names are set last; the test of
  // diff_ above keeps old names from matching an empty diff.
  diff_.reset();
  old_side_ = {a->facts, old_name};
  new_side_ = {b->facts, new_name};
  diff_ = std::make_shared<const TreeDiff>(std::make_shared<const HeldTree>(std::move(a->tree)),
                                           std::make_shared<const HeldTree>(std::move(b->tree)), MAX_CHANGES);
  old_name_ = old_name;
  new_name_ = new_name;
  return std::nullopt;
}

HttpResponse WhatGrew::node(const WindowState& state, std::string_view query) {
  if (std::optional<HttpResponse> failed = compare(state, query)) return *failed;
  std::uint64_t id = 0, depth = 2;
  std::string id_text = query_value(query, "id"), depth_text = query_value(query, "depth");
  // The range is checked on 64 bits, before the cast: 4294967296 would otherwise be cut to 0 and
  // pass for the root.
  if ((!id_text.empty() && !parse_number(id_text, id)) || (!depth_text.empty() && !parse_number(depth_text, depth)) ||
      id > NO_NODE - 1 || !diff_->valid(static_cast<std::uint32_t>(id))) {
    return problem(400, "no such node");
  }
  const TreeDiff& diff = *diff_;
  std::vector<DiffItem> path = diff.ancestors(static_cast<std::uint32_t>(id));
  // Where the Space view shows this folder: the deepest folder on the path
  // that is in the scan the window holds, when that is a scan of the same
  // folder.
  ScanSnapshot scan = state.scan();
  std::optional<std::uint32_t> space;
  if (scan.tree && (scan.store_folder == new_side_.facts.folder || scan.folder == new_side_.facts.folder)) {
    std::vector<std::string> names;
    // Starts at 1 because the first entry is the scanned folder itself, and stops at the first
    // item the newer scan no longer has.
    for (std::size_t k = 1; k < path.size() && path[k].new_node != NO_NODE; ++k) names.emplace_back(diff.name(path[k]));
    // Tries a/b/c, then a/b, then a, then the empty list.
    while (!space) {
      space = TreeEdit::find(*scan.tree, names);
      if (names.empty()) break;
      names.pop_back();
    }
  }
  return json_object([&](JsonWriter& json) {
    json.key("old");
    write_scan_json(json, "id", old_name_, old_side_.facts);
    json.key("new");
    write_scan_json(json, "id", new_name_, new_side_.facts);
    json.key("days");
    json.decimal(days_between(old_side_, new_side_), EXACT);
    write_diff_totals(json, diff);
    // One scan grouped its smaller files per folder: its groups stand for
    // files of the other.
    json.boolean("groups_compared", diff.groups_compared());
    json.begin_array("path");
    for (const DiffItem& a : path) {
      json.begin_object();
      json.number("id", a.id);
      json.text("name", diff.name(a));
      json.end_object();
    }
    json.end_array();
    if (space) {
      json.number("space_id", *space);
    } else {
      json.null("space_id");
    }
    json.key("node");
    std::size_t budget = DIFF_NODE_BUDGET;
    // Lowered before the cast, so a huge depth cannot wrap round to a small one.
    auto levels = static_cast<unsigned>(std::min<std::uint64_t>(depth, MAX_DEPTH));
    write_node(json, diff, diff.item(static_cast<std::uint32_t>(id)), levels, budget);
  });
}

// Needs a successful compare() first, since it reads diff_ without a test.
HttpResponse WhatGrew::changes(std::string_view query) {
  std::uint64_t n = 50;
  std::string n_text = query_value(query, "n");
  if (!n_text.empty() && !parse_number(n_text, n)) return problem(400, "n: a number");
  n = std::min(n, MAX_CHANGES);
  const TreeDiff& diff = *diff_;
  double days = days_between(old_side_, new_side_);
  return json_object([&](JsonWriter& json) {
    json.key("days");
    json.decimal(days, EXACT);
    json.begin_array("changes");
    for (std::size_t k = 0; k < diff.biggest().size() && k < n; ++k) {
      const DiffItem& item = diff.biggest()[k];
      json.begin_object();
      write_item(json, diff, item);
      std::string path;
      std::vector<DiffItem> chain = diff.ancestors(item.id);
      // The scanned folder's own name is left out: a chain of root, "docs", "a.txt" gives
      // "docs/a.txt".
      for (std::size_t a = 1; a < chain.size(); ++a) {
        if (a > 1) path.push_back('/');
        path += diff.name(chain[a]);
      }
      json.text("path", path);
      json.key("per_day");
      // A rate over less than a day says more than the scans can.
      if (days >= 1) {
        // A growth of 3000 bytes over 2 days gives 1500 a day; an item that shrank gets a negative
        // rate.
        json.decimal(static_cast<double>(item.growth) / days, RATE_PLACES);
      } else {
        json.null();
      }
      json.end_object();
    }
    json.end_array();
  });
}

}  // namespace hsc::app
