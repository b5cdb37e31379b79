/*
 * Answers the window's GET routes over saved scans as JSON: the list of a folder's scans, and the
 * comparison of two of them, either one node at a time or as a ranking of the largest changes.
 * Both comparison routes go through compare(), which settles on two scan names, loads the files
 * unless that pair is already in memory, and leaves the result in the object's members. node() and
 * changes() read those members, so neither may touch the diff before compare() has returned empty.
 * A request that cannot be met gets an HTTP problem with its own status.
 */
#include "frontend/window/what_grew.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>

#include "frontend/saved/scan_store.h"
#include "frontend/model/diff_json.h"
#include "frontend/model/json_out.h"
#include "frontend/window/api_answers.h"
#include "frontend/window/tree_json.h"
#include "frontend/model/tree_edit.h"

namespace hsc::app {
namespace {

// Bounds the depth a query may ask for, and with it the recursion of append_node.
constexpr unsigned MAX_DEPTH = 6;
// Handed to the diff when it is built and also the ceiling for n in changes(), so the two limits
// move together.
constexpr std::uint64_t MAX_CHANGES = 200;

// A number with one decimal, or with `exact` as many as it takes to read it
// back the same (the days between two scans a few seconds apart).
void append_double(std::string& out, double v, bool exact = false) {
  // JSON has no NaN or infinity, and to_chars would write them as words the page's parser rejects.
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // Ample for both forms: a 64-bit growth divided by at least one day has at most 19 digits before
  // the point, and the shortest exact form is shorter than 30 characters. Ten seconds, about
  // 0.000116 days, would read 0.0 without `exact`.
  char text[64];
  auto [end, error] = exact ? std::to_chars(text, text + sizeof text, v)
                            : std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
  out.append(text, error == std::errc() ? end : text);
}

// The folder whose scans are meant: the query's, else the scan's.
std::string wanted_folder(const WindowState& state, std::string_view query) {
  std::string folder = query_value(query, "folder");
  if (!folder.empty()) return folder;
  ScanSnapshot scan = state.scan();
  // Saved scans are filed under store_folder, which may differ from the folder as typed. It is
  // empty until a save has reported back, so the typed name stands in until then.
  return scan.store_folder.empty() ? scan.folder : scan.store_folder;
}

// Times are taken as seconds: 129600 of them between two scans give 1.5 days.
double days_between(const DiffSide& older, const DiffSide& newer) {
  return static_cast<double>(newer.facts.time - older.facts.time) / 86400.0;
}

// Writes members without the braces, so that append_node and changes() can each add members of
// their own to the same object.
void append_item(std::string& out, const TreeDiff& diff, const DiffItem& item) {
  append_json_key(out, "id");
  append_json_number(out, item.id);
  append_json_key(out, "name");
  append_json_string(out, diff.name(item));
  append_json_key(out, "kind");
  append_json_string(out, kind_name(diff.kind(item)));
  append_json_key(out, "change");
  append_json_string(out, change_name(item.change));
  append_json_key(out, "old_size");
  append_json_number(out, diff.old_size(item));
  append_json_key(out, "new_size");
  append_json_number(out, diff.new_size(item));
  append_json_key(out, "growth");
  append_json_signed(out, item.growth);
  append_json_key(out, "changed");
  append_json_number(out, diff.changed_bytes(item));
  append_json_key(out, "denied");
  out.append(diff.denied(item) ? "true" : "false");
  append_group_files(out, diff, item);
}

// A node and its changed children `depth` levels down, within `budget`
// nodes. Recurses at most MAX_DEPTH levels, whatever the tree's depth.
void append_node(std::string& out, const TreeDiff& diff, const DiffItem& item, unsigned depth, std::size_t& budget) {
  out.push_back('{');
  append_item(out, diff, item);
  bool has = diff.has_changed_children(item);
  append_json_key(out, "has_children");
  out.append(has ? "true" : "false");
  // When the depth or the budget runs out, the node still says has_children but gets no "children"
  // member, which tells the page that there is more to ask for.
  if (depth > 0 && has && budget > 0) {
    std::vector<DiffItem> children = diff.changed_children(item);
    std::size_t shown = std::min({children.size(), DIFF_CHILDREN_SHOWN, budget});
    // The whole row is charged before the first child is entered, so siblings are never crowded
    // out by one deep branch. With 2000 to spend and 300 children in each folder, the top row
    // leaves 1700; the first five children then take 300 each, the sixth gets 200, and later ones
    // are shown without children.
    budget -= shown;
    append_json_key(out, "children");
    out.push_back('[');
    for (std::size_t k = 0; k < shown; ++k) {
      if (k > 0) out.push_back(',');
      append_node(out, diff, children[k], depth - 1, budget);
    }
    out.push_back(']');
    // Growth is signed and can cancel out: 10 bytes gained and 10 lost sum to 0. The changed bytes
    // are therefore summed beside it, so that a quiet total does not hide the movement.
    std::int64_t rest = 0;
    std::uint64_t rest_changed = 0;
    for (std::size_t k = shown; k < children.size(); ++k) {
      rest += children[k].growth;
      rest_changed += diff.changed_bytes(children[k]);
    }
    append_json_key(out, "rest_count");
    append_json_number(out, children.size() - shown);
    append_json_key(out, "rest_growth");
    append_json_signed(out, rest);
    append_json_key(out, "rest_changed");
    append_json_number(out, rest_changed);
  }
  out.push_back('}');
}

}  // namespace

std::optional<HttpResponse> WhatGrew::route(const WindowState& state, std::string_view path, std::string_view query) {
  if (path == "history") return history(state, query);
  if (path == "whatgrew") return node(state, query);
  if (path == "whatgrew/changes") {
    // changes() has no state to load from and relies on the comparison made here, whereas node()
    // calls compare() itself.
    if (std::optional<HttpResponse> failed = compare(state, query)) return failed;
    return changes(query);
  }
  return std::nullopt;
}

HttpResponse WhatGrew::history(const WindowState& state, std::string_view query) {
  if (state.store_folder().empty()) return problem(409, "there is no folder for saved scans");
  std::string folder = wanted_folder(state, query);
  std::vector<std::string> problems;
  // Whatever the listing complains of goes out as "skipped" beside the scans, and does not fail
  // the request.
  std::vector<SavedScan> scans = scans_of(ScanStore(state.store_folder()).list(problems), folder);
  std::string out = "{";
  append_json_key(out, "folder");
  append_json_string(out, folder);
  append_json_key(out, "scans");
  out.push_back('[');
  for (const SavedScan& s : scans) {
    // A '[' at the end means that no element has been written yet, so the first one gets no comma.
    // The other lists built this way use the same test.
    if (out.back() != '[') out.push_back(',');
    append_scan_json(out, "id", s.name, s.facts);
  }
  out.push_back(']');
  append_json_key(out, "skipped");
  out.push_back('[');
  for (const std::string& p : problems) {
    if (out.back() != '[') out.push_back(',');
    append_json_string(out, p);
  }
  out.append("]}");
  return json(std::move(out));
}

std::optional<HttpResponse> WhatGrew::compare(const WindowState& state, std::string_view query) {
  if (state.store_folder().empty()) return problem(409, "there is no folder for saved scans");
  std::string old_name = query_value(query, "old"), new_name = query_value(query, "new");
  std::vector<std::string> problems;
  std::vector<SavedScan> all = ScanStore(state.store_folder()).list(problems);
  if (old_name.empty() || new_name.empty()) {
    // Since the last scan: the folder's two newest.
    std::vector<SavedScan> mine = scans_of(all, wanted_folder(state, query));
    // The list runs from newest to oldest. With scans C, B, A and no names given, C is compared
    // with B; with new=B the older one is A; with new=A nothing older is left and the answer is
    // 409.
    if (new_name.empty() && !mine.empty()) new_name = mine[0].name;
    if (old_name.empty()) {
      auto after = std::find_if(mine.begin(), mine.end(), [&](const SavedScan& s) { return s.name == new_name; });
      if (after != mine.end() && after + 1 != mine.end()) old_name = (after + 1)->name;
    }
    if (old_name.empty() || new_name.empty()) return problem(409, "there are fewer than two saved scans to compare");
  }
  // Tested before the names are looked up, so a pair in hand is answered without opening its
  // files, even if they have since left the store.
  if (diff_ && old_name == old_name_ && new_name == new_name_) return std::nullopt;
  auto find = [&](const std::string& name) {
    return std::find_if(all.begin(), all.end(), [&](const SavedScan& s) { return s.name == name; });
  };
  auto older = find(old_name), newer = find(new_name);
  if (older == all.end() || newer == all.end()) return problem(404, "no such saved scan");
  // Both files at once, each on a processor of its own.
  std::string error, old_error;
  // The older file is read on a second thread with an error string of its own, since both loads
  // may write one at the same time. The path is copied into the task; old_error is borrowed and
  // must outlive it.
  std::future<std::optional<LoadedScan>> reading =
      std::async(std::launch::async, [&, path = older->path] { return load_scan_file(path, old_error); });
  std::optional<LoadedScan> b = load_scan_file(newer->path, error);
  // Waits for the second thread before any return below. If both files fail, the older one's error
  // is reported.
  std::optional<LoadedScan> a = reading.get();
  if (!a) return problem(422, old_error);
  if (!b) return problem(422, error);
  // The last comparison is let go before the next is built, so this object does not hold both.
  // Should building throw, diff_ stays null and the next request loads again instead of pairing
  // old names with new sides.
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
  // The range is checked in 64 bits before the id is narrowed: 4294967296 would otherwise wrap to
  // 0 and answer for the root.
  if ((!id_text.empty() && !parse_number(id_text, id)) || (!depth_text.empty() && !parse_number(depth_text, depth)) ||
      id > NO_NODE - 1 || !diff_->valid(static_cast<std::uint32_t>(id))) {
    return problem(400, "no such node");
  }
  const TreeDiff& diff = *diff_;
  std::vector<DiffItem> path = diff.ancestors(static_cast<std::uint32_t>(id));
  std::string out = "{";
  append_json_key(out, "old");
  append_scan_json(out, "id", old_name_, old_side_.facts);
  append_json_key(out, "new");
  append_scan_json(out, "id", new_name_, new_side_.facts);
  append_json_key(out, "days");
  append_double(out, days_between(old_side_, new_side_), true);
  append_diff_totals(out, diff);
  // One scan grouped its smaller files per folder: its groups stand for
  // files of the other.
  append_json_key(out, "groups_compared");
  out.append(diff.groups_compared() ? "true" : "false");
  append_json_key(out, "path");
  out.push_back('[');
  for (const DiffItem& a : path) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_json_key(out, "id");
    append_json_number(out, a.id);
    append_json_key(out, "name");
    append_json_string(out, diff.name(a));
    out.push_back('}');
  }
  out.push_back(']');
  // Where the Space view shows this folder: the deepest folder on the path
  // that is in the scan the window holds, when that is a scan of the same
  // folder.
  append_json_key(out, "space_id");
  ScanSnapshot scan = state.scan();
  std::optional<std::uint32_t> space;
  if (scan.tree && (scan.store_folder == new_side_.facts.folder || scan.folder == new_side_.facts.folder)) {
    std::vector<std::string> names;
    // Names are relative to the scanned folder, so the root at index 0 is skipped. The walk ends
    // at the first node missing from the newer scan, as nothing below it can be looked up by name.
    for (std::size_t k = 1; k < path.size() && path[k].new_node != NO_NODE; ++k) names.emplace_back(diff.name(path[k]));
    while (!space) {
      // For a/b/c this tries a/b/c, then a/b, then a, and last the empty list, after which the
      // loop ends whether or not anything was found.
      space = TreeEdit::find(*scan.tree, names);
      if (names.empty()) break;
      names.pop_back();
    }
  }
  if (space) {
    append_json_number(out, *space);
  } else {
    out.append("null");
  }
  append_json_key(out, "node");
  std::size_t budget = DIFF_NODE_BUDGET;
  // Clamped while still 64 bits wide, so a huge depth becomes MAX_DEPTH and not whatever its low
  // bits hold.
  append_node(out, diff, diff.item(static_cast<std::uint32_t>(id)), std::min<unsigned>(static_cast<unsigned>(std::min<std::uint64_t>(depth, MAX_DEPTH)), MAX_DEPTH), budget);
  out.push_back('}');
  return json(std::move(out));
}

// Needs a successful compare() first, as it uses diff_ and both sides unchecked. An n of 0 gives
// an empty list, and one above MAX_CHANGES is lowered to it.
HttpResponse WhatGrew::changes(std::string_view query) {
  std::uint64_t n = 50;
  std::string n_text = query_value(query, "n");
  if (!n_text.empty() && !parse_number(n_text, n)) return problem(400, "n: a number");
  n = std::min(n, MAX_CHANGES);
  const TreeDiff& diff = *diff_;
  double days = days_between(old_side_, new_side_);
  std::string out = "{";
  append_json_key(out, "days");
  append_double(out, days, true);
  append_json_key(out, "changes");
  out.push_back('[');
  for (std::size_t k = 0; k < diff.biggest().size() && k < n; ++k) {
    const DiffItem& item = diff.biggest()[k];
    if (k > 0) out.push_back(',');
    out.push_back('{');
    append_item(out, diff, item);
    append_json_key(out, "path");
    std::string path;
    std::vector<DiffItem> chain = diff.ancestors(item.id);
    // Starts at 1 to leave out the scanned folder, so the path reads "a/b" relative to it, with
    // '/' on every platform.
    for (std::size_t a = 1; a < chain.size(); ++a) {
      if (a > 1) path.push_back('/');
      path += diff.name(chain[a]);
    }
    append_json_string(out, path);
    append_json_key(out, "per_day");
    // A rate over less than a day says more than the scans can.
    if (days >= 1) {
      // A growth of 3000000 bytes over 1.5 days is written as 2000000.0.
      append_double(out, static_cast<double>(item.growth) / days);
    } else {
      out.append("null");
    }
    out.push_back('}');
  }
  out.append("]}");
  return json(std::move(out));
}

}  // namespace hsc::app
