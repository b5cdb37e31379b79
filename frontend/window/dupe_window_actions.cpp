#include <algorithm>
#include <optional>

#include "frontend/act/dupe_actions.h"
#include "frontend/model/tree_edit.h"
#include "frontend/platform/system.h"
#include "frontend/window/action_parts.h"
#include "frontend/window/file_actions.h"

namespace hsc::app {

// Copies of one group of the search shown, the kept one named: each copy is
// compared with it byte for byte and checked to be what the search listed
// just before it is acted on; what went leaves the held tree and the
// search's groups.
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
      std::vector<std::string> names = below(n.path), kept_names = below(chosen.copies[0].paths.front());
      state.edit_tree([&](HeldTree& tree) {
        std::optional<std::uint32_t> node = TreeEdit::find(tree, names), of = TreeEdit::find(tree, kept_names);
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

}  // namespace hsc::app
