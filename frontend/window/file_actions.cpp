#include "frontend/window/file_actions.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "frontend/act/descend.h"
#include "frontend/act/remove_tree.h"
#include "frontend/platform/system.h"
#include "frontend/model/json_out.h"
#include "frontend/model/tree_edit.h"

namespace hsc::app {
namespace {

constexpr std::size_t MAX_RECORDS = 100000;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct ItemAnswer {
  std::uint64_t id = 0;
  std::string path;
  bool done = false;
  std::string action, location, error;
  std::string note;      // said of an item done: why it gave no space back
  bool partial = false;  // a folder deleted in part
  std::uint64_t removed_items = 0, removed_bytes = 0;
  bool gone = false;     // no longer there: taken out of the held tree
};

std::string answer_json(const std::vector<ItemAnswer>& items, const HeldTree* tree) {
  std::size_t done = 0;
  for (const ItemAnswer& a : items) done += a.done;
  std::string out = "{";
  append_json_key(out, "done");
  append_json_number(out, done);
  append_json_key(out, "refused");
  append_json_number(out, items.size() - done);
  append_json_key(out, "total");
  append_json_number(out, tree != nullptr && tree->count() > 0 ? tree->node(0).size : 0);
  append_json_key(out, "items");
  out.push_back('[');
  for (const ItemAnswer& a : items) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_json_key(out, "id");
    append_json_number(out, a.id);
    append_json_key(out, "path");
    append_json_string(out, a.path);
    append_json_key(out, "done");
    out += a.done ? "true" : "false";
    if (a.done) {
      append_json_key(out, "action");
      append_json_string(out, a.action);
      if (!a.location.empty()) {
        append_json_key(out, "location");
        append_json_string(out, a.location);
      }
      if (!a.note.empty()) {
        append_json_key(out, "note");
        append_json_string(out, a.note);
      }
    } else {
      append_json_key(out, "error");
      append_json_string(out, a.error);
      if (a.gone) {
        append_json_key(out, "gone");
        out += "true";
      }
    }
    if (a.partial) {
      append_json_key(out, "removed_items");
      append_json_number(out, a.removed_items);
      append_json_key(out, "removed_bytes");
      append_json_number(out, a.removed_bytes);
    }
    out.push_back('}');
  }
  out += "]}";
  return out;
}

std::string join(const std::string& folder, const std::vector<std::string>& names, char sep) {
  std::string out = folder;
  for (const std::string& n : names) {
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

// Why a node may not be acted on, from the tree alone; empty when it may.
std::string not_actionable(const HeldTree& tree, std::uint32_t id) {
  if (id == 0) return "the scanned folder itself is never acted on";
  switch (tree.node(id).kind) {
    case NodeKind::Dir:
    case NodeKind::File: break;
    case NodeKind::SmallFiles: return "a group of smaller files is not one item";
    case NodeKind::Hidden: return "hidden space is not an item";
    case NodeKind::Mount: return "a mount point is left alone";
    case NodeKind::Link: return "a link is left alone";
    case NodeKind::Excluded: return "it was left out of the scan by an exclusion: the scan did not look at it";
  }
  if (TreeEdit::gone(tree, id)) return "already gone";
  for (std::uint32_t a : tree.ancestors(id)) {
    if (a == 0) continue;
    std::string_view name = tree.name(a);
    if (name.find(REPLACEMENT) != std::string_view::npos) {
      return "its path holds a name that is not valid text, so it may not name the item";
    }
    if (name.empty() || name == "." || name == ".." || name.find(path_separator()) != std::string_view::npos) {
      return "its path cannot be followed";
    }
  }
  return {};
}

// The entries a deletion removed, taken out of the held tree as they go:
// each one the tree holds goes with its node; one inside a group of smaller
// files comes off that group.
class TakenOut {
 public:
  TakenOut(HeldTree& tree, std::uint32_t item) : tree_(tree), item_(item) {}

  void remove(const std::vector<std::string>& below, const EntryFacts& facts) {
    if (below.empty()) return;  // the item itself: its caller takes it out
    std::uint32_t at = item_;
    for (std::size_t k = 0; k + 1 < below.size(); ++k) {
      std::optional<std::uint32_t> next = child(at, below[k]);
      if (!next) return;  // inside a folder the tree did not hold: counted with it
      at = *next;
    }
    if (std::optional<std::uint32_t> node = child(at, below.back())) {
      // Names of its files elsewhere are settled once, for the whole item.
      TreeEdit::take_out(tree_, *node, false);
    } else if (facts.kind == EntryKind::File) {
      for (std::uint32_t c : tree_.children(at)) {
        if (tree_.node(c).kind == NodeKind::SmallFiles) {
          TreeEdit::take_off(tree_, c, facts.disk_size, 1);
          break;
        }
      }
    }
  }

 private:
  std::optional<std::uint32_t> child(std::uint32_t folder, const std::string& name) {
    auto& names = index_[folder];
    if (names.empty()) {
      for (std::uint32_t c : tree_.children(folder)) names.emplace(std::string(tree_.name(c)), c);
    }
    auto found = names.find(name);
    if (found == names.end()) return std::nullopt;
    return found->second;
  }

  HeldTree& tree_;
  std::uint32_t item_;
  std::unordered_map<std::uint32_t, std::unordered_map<std::string, std::uint32_t>> index_;
};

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

}  // namespace

void FileActions::record(const std::string& path, std::uint64_t size, std::string action, std::string location) {
  if (records_.size() == MAX_RECORDS) records_.erase(records_.begin(), records_.begin() + MAX_RECORDS / 10);
  records_.push_back({path, size, std::move(action), static_cast<std::int64_t>(std::time(nullptr)),
                      std::move(location)});
}

const char* const STALE_SCAN = "the scan changed; look again";

// The scan the page showed, checked to be the one held and to be bound to
// its folder: the snapshot, or an error text.
const char* const RESCANNING = "wait until the folder being scanned again is done";

static std::string bound_scan(WindowState& state, std::uint64_t serial, ScanSnapshot& scan) {
  scan = state.scan();
  if (!scan.tree) return "no scan has finished";
  if (!scan.rescanning.empty()) return RESCANNING;
  if (scan.serial != serial) return STALE_SCAN;
  if (!scan.binding) {
    return "the scanned folder could not be held open when the scan started (" + scan.bind_error + "); scan again";
  }
  return check_scanned_folder(*scan.binding);
}

std::string FileActions::act_on_nodes(WindowState& state, std::string_view op, const std::vector<std::uint64_t>& ids,
                                      std::uint64_t serial, std::string& error) {
  bool trash = op == "trash";
  if (!trash && op != "delete") {
    error = "the action is trash or delete";
    return {};
  }
  ScanSnapshot scan;
  if (std::string why = bound_scan(state, serial, scan); !why.empty()) {
    error = why;
    return {};
  }
  const ScanBinding& binding = *scan.binding;
  const ScanRoot& root = binding.root;
  const char sep = path_separator();
  std::vector<ItemAnswer> answers;
  std::vector<Trashed> batch;
  std::vector<std::string> gone;  // as the duplicate search names them
  auto unchanged = [&](const EntryFacts& facts) { return own_.check(binding, facts); };
  state.edit_tree([&](HeldTree& tree) {
    auto still_seen = [&](std::uint32_t node, const EntryFacts& facts) { return still_as_seen(tree, node, facts, binding); };
    for (std::uint64_t id : ids) {
      ItemAnswer& a = answers.emplace_back();
      a.id = id;
      if (id >= tree.count()) {
        a.error = "no such node";
        continue;
      }
      auto node = static_cast<std::uint32_t>(id);
      std::vector<std::uint32_t> chain = tree.ancestors(node);
      std::vector<std::string> names;
      for (std::size_t k = 1; k < chain.size(); ++k) names.emplace_back(tree.name(chain[k]));
      a.path = join(scan.folder, names, sep);
      if (std::string why = not_actionable(tree, node); !why.empty()) {
        a.error = why;
        continue;
      }
      // Still what the scan saw: the same kind, a file the same size on
      // disk, the very object (or, where the scan knew no identities,
      // nothing stamped on it since the scan started).
      Handle parent;
      EntryFacts facts, folder_before;
      std::error_code e = open_parent(root.folder, root.facts.device, names, parent);
      if (!e) {
        e = entry_facts(parent, names.back(), facts);
        // Gone since the scan, from its very folder: out of the picture too.
        if (e == std::errc::no_such_file_or_directory) {
          a.error = "no longer there: it went since the scan";
          a.gone = true;
          TreeEdit::take_out(tree, node);
          gone.push_back(search_path(scan.folder, names));
          continue;
        }
      }
      if (!e) e = handle_facts(parent, folder_before);
      if (e) {
        a.error = action_error(e, trash);
        continue;
      }
      const HeldTree::Node& n = tree.node(node);
      bool same = n.kind == NodeKind::File ? facts.kind == EntryKind::File && facts.disk_size == n.size
                                           : facts.kind == EntryKind::Folder && facts.device == root.facts.device;
      std::string why = same ? still_seen(node, facts) : CHANGED_SINCE_SCAN;
      if (!why.empty()) {
        a.error = why;
        continue;
      }
      // The folder's new times are ours only when nothing else had changed
      // it: then trashing its last item and then the folder still works.
      const bool folder_clean = still_seen(tree.parent(node), folder_before).empty();
      if (trash) {
        TrashedItem item;
        e = trash_.move_in(parent, names.back(), join(root.absolute, names, sep), item);
        if (!e) {
          a.location = item.location;
          batch.push_back({node, scan.serial, scan.binding, names, a.path, n.size, item});
        }
      } else {
        TakenOut taken(tree, node);
        // The item itself is checked as above; what a folder holds, by
        // its times.
        auto seen_below = [&](const EntryFacts& f) {
          return f.device == facts.device && f.file_id == facts.file_id ? still_seen(node, f) : unchanged(f);
        };
        RemoveResult removed = remove_tree(parent, names.back(), root.facts.device, seen_below,
                                           [&](const std::vector<std::string>& below, const EntryFacts& f) {
                                             taken.remove(below, f);
                                           });
        if (!removed.whole) {
          std::string what = removed.where.empty() ? std::string() : removed.where + ": ";
          a.error = what + removed.error;
          if (removed.started) {
            // Gone for good in part: said exactly, and out of the picture.
            a.partial = true;
            a.removed_items = removed.items;
            a.removed_bytes = removed.bytes;
            a.error = "deleted in part, then stopped at " + a.error;
            record(a.path, removed.bytes, "deleted in part", "");
            TreeEdit::settle_names(tree, node);
          }
          if (folder_clean) own_.note(parent);
          continue;
        }
      }
      if (e) {
        a.error = action_error(e, trash);
        continue;
      }
      if (folder_clean) own_.note(parent);
      a.done = true;
      a.action = trash ? "trashed" : "deleted";
      record(a.path, n.size, a.action, a.location);
      TreeEdit::take_out(tree, node);
      gone.push_back(search_path(scan.folder, names));
    }
  });
  if (!batch.empty()) batches_.push_back({std::move(batch), "space"});
  // The duplicates of this folder lose what went, and their totals with it.
  if (state.dupes().folder == scan.folder) state.dupes_names_gone(gone);
  return answer_json(answers, scan.tree.get());
}

std::string FileActions::undo(WindowState& state, std::string& error) {
  if (batches_.empty()) {
    error = "nothing to put back";
    return {};
  }
  ScanSnapshot scan = state.scan();
  if (!scan.rescanning.empty()) {
    error = RESCANNING;
    return {};
  }
  std::vector<ItemAnswer> answers;
  std::vector<Trashed>& last_batch_ = batches_.back().items;
  std::vector<Trashed> kept;  // not put back: may be tried again
  std::vector<std::vector<std::string>> last_names;  // of each answer, below the scanned folder
  // Put back into the very folder that was scanned, reached from its held
  // handle, and only while its path still leads to it.
  const ScanBinding& binding = *last_batch_.front().binding;
  const ScanRoot& root = binding.root;
  std::string replaced = check_scanned_folder(binding);
  auto put_back = [&](HeldTree* tree) {
    // The latest first, so an item inside a folder of the batch waits for it.
    for (auto it = last_batch_.rbegin(); it != last_batch_.rend(); ++it) {
      Trashed& t = *it;
      ItemAnswer& a = answers.emplace_back();
      last_names.push_back(t.names);
      a.id = t.node;
      a.path = t.path;
      if (!replaced.empty()) {
        a.error = replaced;
        kept.push_back(t);
        continue;
      }
      Handle parent;
      EntryFacts folder_before;
      std::error_code e = open_parent(root.folder, root.facts.device, t.names, parent);
      if (!e) e = handle_facts(parent, folder_before);
      const bool folder_clean =
          !e && (tree != nullptr && scan.serial == t.serial ? still_as_seen(*tree, tree->parent(t.node), folder_before, binding)
                                                            : own_.check(binding, folder_before))
                    .empty();
      if (!e) e = trash_.put_back(t.item, parent, t.names.back());
      if (e) {
        a.error = e == std::errc::file_exists ? "its place is taken again" : action_error(e, true);
        kept.push_back(t);
        continue;
      }
      // Moving it back stamped it and its folder: ours, so it can be acted
      // on again, unless its contents changed while it was in the trash.
      EntryFacts restored;
      if (!entry_facts(parent, t.names.back(), restored) &&
          FileTime{restored.modified, restored.modified_ns} < binding.started) {
        own_.note(restored);
      }
      if (folder_clean) own_.note(parent);
      a.done = true;
      a.action = "restored";
      record(t.path, t.size, "restored", t.item.location);
      if (tree != nullptr && scan.serial == t.serial) TreeEdit::put_back(*tree, t.node);
    }
  };
  if (!state.edit_tree([&](HeldTree& tree) { put_back(&tree); })) put_back(nullptr);
  // What is back counts again among the duplicates of its folder.
  if (std::string searched = state.dupes().folder; searched == scan.folder) {
    std::vector<std::string> back;
    for (std::size_t k = 0; k < answers.size(); ++k) {
      if (answers[k].done) back.push_back(search_path(searched, last_names[k]));
    }
    state.dupes_names_back(back);
  }
  std::reverse(kept.begin(), kept.end());
  if (kept.empty()) {
    batches_.pop_back();
  } else {
    last_batch_ = std::move(kept);
  }
  std::reverse(answers.begin(), answers.end());
  return answer_json(answers, scan.tree.get());
}

std::string FileActions::act_on_dupes(WindowState& state, std::string_view op, std::uint64_t search,
                                      std::uint64_t group, std::uint64_t keep,
                                      const std::vector<std::uint64_t>& copies, std::string& error) {
  DupeAction action;
  if (op == "trash") {
    action = DupeAction::Trash;
  } else if (op == "delete") {
    action = DupeAction::Delete;
  } else if (op == "link") {
    action = DupeAction::Link;
  } else if (op == "clone") {
    action = DupeAction::Clone;
  } else {
    error = "the action is trash, delete, link or clone";
    return {};
  }
  DupesSnapshot dupes = state.dupes();
  if (!dupes.report || !dupes.plan) {
    error = "no search has finished";
    return {};
  }
  if (!state.scan().rescanning.empty()) {
    error = RESCANNING;
    return {};
  }
  if (dupes.serial != search) {
    error = STALE_SCAN;
    return {};
  }
  // The search ran on the scanned folder: that folder must still be the one
  // its path leads to, and the copies are reached from it as it is held.
  ScanSnapshot bound = state.scan();
  if (!bound.binding || bound.folder != dupes.folder) {
    error = "the scanned folder is not held: scan again";
    return {};
  }
  if (std::string why = check_scanned_folder(*bound.binding); !why.empty()) {
    error = why;
    return {};
  }
  if (group >= dupes.plan->size() || group >= dupes.report->groups.size()) {
    error = "no such group";
    return {};
  }
  const PlanGroup& found = (*dupes.plan)[group];
  const std::vector<std::string>& listed = dupes.report->groups[group].paths;
  // The report lists one name per copy; find each copy by it.
  auto copy_of = [&](std::uint64_t index) -> std::optional<std::size_t> {
    if (index >= listed.size()) return std::nullopt;
    for (std::size_t c = 0; c < found.copies.size(); ++c) {
      const std::vector<std::string>& names = found.copies[c].paths;
      if (std::find(names.begin(), names.end(), listed[index]) != names.end()) return c;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> kept = copy_of(keep);
  if (!kept) {
    error = "no such copy to keep";
    return {};
  }
  PlanGroup chosen;
  chosen.size = found.size;
  chosen.copies.push_back(found.copies[*kept]);
  chosen.keep = 0;
  for (std::uint64_t index : copies) {
    std::optional<std::size_t> c = copy_of(index);
    if (!c) {
      error = "no such copy";
      return {};
    }
    // Never every copy: the kept one is never acted on, whatever is asked.
    if (*c == *kept) {
      error = "the kept copy cannot be acted on: one copy of a group always stays";
      return {};
    }
    bool twice = false;
    for (std::size_t k = 1; k < chosen.copies.size(); ++k) twice |= chosen.copies[k].paths == found.copies[*c].paths;
    if (!twice) chosen.copies.push_back(found.copies[*c]);
  }
  if (chosen.copies.size() < 2) {
    error = "choose the copies to act on";
    return {};
  }
  ActSetup setup;
  setup.action = action;
  setup.folder = dupes.folder;
  setup.root = &bound.binding->root;
  setup.prefix = walk_prefix(dupes.folder);
  std::string failed;
  std::vector<GroupOutcome> outcomes = act_on_plan({chosen}, setup, trash_, failed);
  if (!failed.empty()) {
    error = failed;
    return {};
  }
  std::vector<ItemAnswer> answers;
  ScanSnapshot scan = state.scan();
  std::vector<Trashed> batch;
  for (const NameOutcome& n : outcomes[0].names) {
    ItemAnswer& a = answers.emplace_back();
    a.path = n.path;
    a.done = n.done;
    a.error = n.error;
    a.note = n.note;
    if (!n.done) continue;
    a.action = dupe_action_done(action);
    record(n.path, n.freed, a.action, "");
    // A trashed or deleted copy leaves the held tree too, when it is the
    // same folder's scan.
    if ((action == DupeAction::Trash || action == DupeAction::Delete) && scan.tree && scan.folder == dupes.folder) {
      std::vector<std::string> names =
          split_relative(std::string_view(n.path).substr(setup.prefix.size()), path_separator());
      state.edit_tree([&](HeldTree& tree) {
        if (std::optional<std::uint32_t> node = TreeEdit::find(tree, names)) {
          a.id = *node;
          TreeEdit::take_out(tree, *node);
        }
      });
    }
    // A copy made a link is one more name of the kept file: counted once.
    if (action == DupeAction::Link && scan.tree && scan.folder == dupes.folder) {
      auto below = [&](const std::string& path) {
        return split_relative(std::string_view(path).substr(setup.prefix.size()), path_separator());
      };
      std::vector<std::string> names = below(n.path), kept = below(chosen.copies[0].paths.front());
      state.edit_tree([&](HeldTree& tree) {
        std::optional<std::uint32_t> node = TreeEdit::find(tree, names), of = TreeEdit::find(tree, kept);
        if (node && of) TreeEdit::join(tree, *node, *of);
      });
    }
    // Put back by Undo like any trash batch; into the tree too, when it was
    // found there.
    if (action == DupeAction::Trash && !n.names.empty()) {
      batch.push_back({static_cast<std::uint32_t>(a.id), a.id != 0 ? scan.serial : 0, bound.binding, n.names, n.path,
                       n.freed, n.trashed});
    }
  }
  if (!batch.empty()) batches_.push_back({std::move(batch), "duplicates"});
  // The group as a new search would find it: copies removed are gone from
  // it, copies made links are further names of the kept file.
  std::vector<std::string> done;
  for (const NameOutcome& n : outcomes[0].names) {
    if (n.done) done.push_back(n.path);
  }
  if (action == DupeAction::Trash || action == DupeAction::Delete) {
    state.dupes_names_gone(done);
  } else if (action == DupeAction::Link) {
    state.dupes_names_joined(done, chosen.copies[0].paths.front());
  }
  return answer_json(answers, scan.tree.get());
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
  return still_as_seen(tree, node, facts, *scan.binding);
}

std::string FileActions::still_as_seen(const HeldTree& tree, std::uint32_t node, const EntryFacts& now,
                                       const ScanBinding& binding) const {
  const HeldTree::Node& n = tree.node(node);
  if (n.file_id == 0 || n.changed == 0) return own_.check(binding, now);
  return own_.check_identity(node == 0 ? binding.root.facts.device : tree.device(), n.file_id, n.changed, now);
}

std::string FileActions::actions_json() const {
  std::string out = "{";
  append_json_key(out, "undo");
  append_json_number(out, batches_.empty() ? 0 : batches_.back().items.size());
  append_json_key(out, "undo_from");
  append_json_string(out, batches_.empty() ? "" : batches_.back().from);
  append_json_key(out, "batches");
  append_json_number(out, batches_.size());
  append_json_key(out, "actions");
  out.push_back('[');
  for (const Record& r : records_) {
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_json_key(out, "path");
    append_json_string(out, r.path);
    append_json_key(out, "size");
    append_json_number(out, r.size);
    append_json_key(out, "action");
    append_json_string(out, r.action);
    append_json_key(out, "when");
    append_json_number(out, static_cast<std::uint64_t>(r.when));
    append_json_key(out, "location");
    append_json_string(out, r.location);
    out.push_back('}');
  }
  out += "]}";
  return out;
}

}  // namespace hsc::app
