/*
 * Gives the window's file actions their shared checks, texts and log. bound_scan tests that the
 * scan the page showed is still the held one and still tied to its folder; check_reveal goes on
 * from there down to the single item. Both answer with a string: empty means go on, anything else
 * is the message for the user. What was done goes through record into the log that actions_json
 * writes out, while answer_json reports one request item by item.
 */
#include <ctime>

#include "frontend/act/descend.h"
#include "frontend/model/json_writer.h"
#include "frontend/platform/system.h"
#include "frontend/window/action_parts.h"
#include "frontend/window/file_actions.h"
#include "frontend/window/reveal.h"

namespace hsc::app {
namespace {

constexpr std::size_t MAX_RECORDS = 100000;

}  // namespace

// Also the answer when the serial of a duplicate search no longer matches.
const char* const STALE_SCAN = "the scan changed; look again";
const char* const RESCANNING = "wait until the folder being scanned again is done";

std::string answer_json(const std::vector<ItemAnswer>& items, const HeldTree* tree) {
  std::size_t done = 0;
  for (const ItemAnswer& a : items) done += a.done;
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.number("done", done);
  // An item is either done or refused, so 5 items with 3 done give 2 refused.
  json.number("refused", items.size() - done);
  // Node 0 is the scanned folder itself, so this is the size of the whole tree; an empty tree has
  // no node 0 to ask.
  json.number("total", tree != nullptr && tree->count() > 0 ? tree->node(0).size : 0);
  json.begin_array("items");
  for (const ItemAnswer& a : items) {
    json.begin_object();
    json.number("id", a.id);
    json.text("path", a.path);
    json.boolean("done", a.done);
    if (a.done) {
      json.text("action", a.action);
      if (!a.location.empty()) json.text("location", a.location);
      if (!a.note.empty()) json.text("note", a.note);
    } else {
      json.text("error", a.error);
      if (a.gone) json.boolean("gone", true);
    }
    // Written for refused items too: a folder deleted in part has still lost what is counted here.
    if (a.partial) {
      json.number("removed_items", a.removed_items);
      json.number("removed_bytes", a.removed_bytes);
    }
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return out;
}

std::string join(const std::string& folder, const std::vector<std::string>& names, char sep) {
  std::string out = folder;
  for (const std::string& n : names) {
    // A folder that already ends in the separator gets no second one: "/" with "a" and "b" gives
    // "/a/b".
    if (out.empty() || out.back() != sep) out.push_back(sep);
    out += n;
  }
  return out;
}

// A path as the duplicate search of `folder` gives it: the search's prefix,
// then the names below the folder.
std::string search_path(const std::string& folder, const std::vector<std::string>& names) {
  std::string out = walk_prefix(folder);
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out.push_back(path_separator());
    out += names[k];
  }
  return out;
}

std::string action_error(std::error_code e, bool trash) {
  if (e == std::errc::no_such_file_or_directory) return "no longer there";
  // From putting back only: the trash's entry is not the item trashed.
  if (e == std::errc::identifier_removed) return "replaced in the trash since it was trashed: left there";
  if (e == std::errc::not_a_directory) return "changed since the scan: a folder on its way is not a folder";
  if (e == std::errc::cross_device_link) {
    return trash ? "no trash can be used on its volume; Delete permanently can remove it" : "on another volume";
  }
  return e.message();
}

// The rescan test comes before the serial, so during a rescan the user is told to wait, whatever
// scan the page shows. `scan` is filled even when the check fails; its tree and binding may be
// used without a test only after an empty answer.
std::string bound_scan(WindowState& state, std::uint64_t serial, ScanSnapshot& scan) {
  scan = state.scan();
  if (!scan.tree) return "no scan has finished";
  if (!scan.rescanning.empty()) return RESCANNING;
  if (scan.serial != serial) return STALE_SCAN;
  if (!scan.binding) {
    return "the scanned folder could not be held open when the scan started (" + scan.bind_error + "); scan again";
  }
  return check_scanned_folder(*scan.binding);
}

void FileActions::record(const std::string& path, std::uint64_t size, std::string action, std::string location) {
  // At 100,000 records the oldest 10,000 go at once, so the next removal is 10,000 records away
  // instead of at the next call.
  if (records_.size() == MAX_RECORDS) records_.erase(records_.begin(), records_.begin() + MAX_RECORDS / 10);
  records_.push_back({path, size, std::move(action), static_cast<std::int64_t>(std::time(nullptr)),
                      std::move(location)});
}

std::string FileActions::still_as_seen(const HeldTree& tree, std::uint32_t node, const EntryFacts& now,
                                       const ScanBinding& binding) const {
  const HeldTree::Node& n = tree.node(node);
  // With 0 for either value the node has no identity of its own to compare, so the check falls
  // back on the binding.
  if (n.file_id == 0 || n.changed == 0) return own_.check(binding, now);
  return own_.check_identity(node == 0 ? binding.root.facts.device : tree.device(), n.file_id, n.changed, now);
}

std::string FileActions::check_reveal(WindowState& state, std::uint64_t id, std::uint64_t serial,
                                      RevealTarget& target) {
  ScanSnapshot scan;
  if (std::string why = bound_scan(state, serial, scan); !why.empty()) return why;
  if (std::string why = reveal_target(*scan.tree, scan.folder, id, path_separator(), target); !why.empty()) return why;
  if (id == 0) return {};
  const HeldTree& tree = *scan.tree;
  auto node = static_cast<std::uint32_t>(id);
  std::vector<std::uint32_t> chain = tree.ancestors(node);
  std::vector<std::string> names;
  // The chain starts with the root, which open_parent gets as a handle, so the names begin at the
  // second link and end with the item itself.
  for (std::size_t k = 1; k < chain.size(); ++k) names.emplace_back(tree.name(chain[k]));
  // The folder handed to the file manager is reached from the scanned
  // folder one folder at a time, no link followed: a file (a program, say)
  // put in its place is never opened.
  const ScanRoot& root = scan.binding->root;
  Handle parent;
  if (std::error_code e = open_parent(root.folder, root.facts.device, names, parent)) return action_error(e, false);
  const NodeKind kind = tree.node(node).kind;
  if (kind != NodeKind::File && kind != NodeKind::Dir) return {};  // its folder is what is shown
  EntryFacts facts;
  if (std::error_code e = entry_facts(parent, names.back(), facts)) return action_error(e, false);
  bool same = kind == NodeKind::File ? facts.kind == EntryKind::File : facts.kind == EntryKind::Folder;
  if (!same) return "changed since the scan: it is no longer a " + std::string(kind == NodeKind::File ? "file" : "folder");
  // The same name and kind are not enough, as another file may have taken the place: identity is
  // compared last.
  return still_as_seen(tree, node, facts, *scan.binding);
}

std::string FileActions::actions_json() const {
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  // Counts the items of the last batch alone: batches of 3 and then 2 items give undo 2 and
  // batches 2.
  json.number("undo", batches_.empty() ? 0 : batches_.back().items.size());
  json.text("undo_from", batches_.empty() ? "" : batches_.back().from);
  json.number("batches", batches_.size());
  json.begin_array("actions");
  for (const Record& r : records_) {
    json.begin_object();
    json.text("path", r.path);
    json.number("size", r.size);
    json.text("action", r.action);
    json.number("when", static_cast<std::uint64_t>(r.when));
    json.text("location", r.location);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return out;
}

}  // namespace hsc::app
