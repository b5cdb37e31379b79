#include "frontend/window/file_actions.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "frontend/act/descend.h"
#include "frontend/act/remove_tree.h"
#include "frontend/platform/system.h"
#include "frontend/model/tree_edit.h"
#include "frontend/window/action_parts.h"

namespace hsc::app {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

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

}  // namespace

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

}  // namespace hsc::app
