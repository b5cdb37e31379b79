#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/act/dupe_actions.h"
#include "frontend/act/dupe_work.h"
#include "frontend/platform/act.h"

namespace hsc::app::dupe_work {
namespace {

// What the kept copy's own error means for the copies that were to go.
std::error_code kept_refusal(std::error_code e) {
  if (!e || e.category() == others_category()) return e;
  if (e == std::errc::no_such_file_or_directory) return refusal(Others::KeptGone);
  if (e == CHANGED || e == DIFFERS || e == std::errc::invalid_argument || e == std::errc::not_a_directory ||
      e == std::errc::too_many_symbolic_link_levels) {
    return refusal(Others::KeptChanged);
  }
  return e;
}

}  // namespace

// Looks the kept copy up again by its first name, not following a link: it
// must still be the very file that was compared, `expected`.
std::error_code Runner::kept_still_there(const std::string& path, const EntryFacts& expected) {
  ReachedName name;
  EntryFacts now;
  std::error_code e = reach(path, name);
  if (!e) e = entry_facts(*name.parent, name.names.back(), now);
  if (e) return kept_refusal(e);
  bool same = now.kind == EntryKind::File && now.device == expected.device && now.file_id == expected.file_id &&
              now.size == expected.size && now.modified == expected.modified &&
              now.modified_ns == expected.modified_ns && now.changed == expected.changed &&
              now.changed_ns == expected.changed_ns && now.links >= 1;
  return same ? std::error_code() : refusal(Others::KeptChanged);
}

// Acts on every copy of `out.group` but the kept one; `index[c]` is copy
// c's place in `state`.
void Runner::act(GroupOutcome& out, const std::vector<std::size_t>& index, const std::vector<CopyState>& state) {
  const PlanGroup& group = out.group;
  const bool needs_kept = setup.action == DupeAction::Link || setup.action == DupeAction::Clone;
  const CopyState& kept_state = state[index[group.keep]];
  const std::string& kept_path = group.copies[group.keep].paths.front();
  // What the kept copy must still be whenever a copy goes: the file that
  // was compared, its change time followed through our own links only.
  EntryFacts kept_expected = kept_state.facts;
  Handle kept_file;
  std::vector<ReachedName> kept_names;
  std::error_code kept_error = kept_refusal(kept_state.error);
  if (!kept_error && needs_kept && !setup.dry_run) {
    // Reopened: still the file that was compared.
    EntryFacts facts;
    kept_error = kept_refusal(open_copy(group.copies[group.keep], group.size, kept_file, facts, &kept_names));
    if (!kept_error && !same_facts(facts, kept_state.facts)) kept_error = refusal(Others::KeptChanged);
  }
  for (std::size_t c = 0; c < group.copies.size(); ++c) {
    if (c == group.keep) continue;
    const CopyState& copy = state[index[c]];
    std::error_code whole = copy.error;
    if (!whole) whole = kept_error;
    // Every name is reached and checked first.
    const std::vector<std::string>& paths = group.copies[c].paths;
    std::vector<ReachedName> names(paths.size());
    if (copy.reached.size() == paths.size()) names = copy.reached;
    for (std::size_t i = 0; i < paths.size() && !whole; ++i) {
      ReachedName& n = names[i];
      EntryFacts at_name;
      if (!n.parent) n.error = reach(paths[i], n);
      if (!n.error && !(n.error = entry_facts(*n.parent, n.names.back(), at_name)) &&
          !same_facts(at_name, copy.facts)) {
        n.error = CHANGED;
      }
    }
    bool freed_counted = false;
    std::error_code clone_result;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      ReachedName& n = names[i];
      NameOutcome& done = out.names.emplace_back();
      done.path = paths[i];
      std::error_code e = whole ? whole : n.error;
      if (!e && setup.before_acting) setup.before_acting(paths[i]);
      // Never the last copy: the kept one is looked up right before each
      // name goes, and once it is gone or changed, nothing more goes.
      if (!e && !kept_error) kept_error = kept_still_there(kept_path, kept_expected);
      if (!e) e = kept_error;
      const bool acting = !e && !setup.dry_run;
      if (acting) {
        switch (setup.action) {
          case DupeAction::Trash: {
            std::lock_guard lock(trash_lock);
            e = trash.move_in(*n.parent, n.names.back(), absolute(n.names), done.trashed);
            if (!e) done.names = n.names;
            break;
          }
          case DupeAction::Delete:
            e = remove_entry(*n.parent, n.names.back());
            break;
          case DupeAction::Link:
            e = replace_with_link(kept_file, *kept_names[0].parent, kept_names[0].names.back(), *n.parent, n.names.back(),
                                  copy.facts);
            break;
          case DupeAction::Clone:
            // One file: its blocks are shared once, whatever its names.
            e = i == 0 ? replace_with_clone(kept_file, *n.parent, n.names.back(), copy.facts) : clone_result;
            if (i == 0) clone_result = e;
            break;
        }
      }
      if (acting && needs_kept && (setup.action == DupeAction::Link || i == 0)) {
        // Our own change: a link gives the kept file one more name and a
        // new change time. Nothing else of it may have changed.
        EntryFacts now;
        if (handle_facts(kept_file, now) || !same_facts(now, kept_expected)) {
          kept_error = refusal(Others::KeptChanged);
        } else {
          kept_expected.changed = now.changed;
          kept_expected.changed_ns = now.changed_ns;
          kept_expected.links = now.links;
        }
      }
      if (e) {
        done.error = refusal_text(setup.action, e);
        // The other names of a copy that could not go stay too: the
        // space would not come back.
        if (setup.action != DupeAction::Clone) whole = e;
      } else {
        done.done = true;
        // Its space comes back once every name of the file went: not at
        // all while a name of it that the group does not hold stays. A
        // clone shares the file's blocks, whatever its names.
        if (!freed_counted && (setup.action == DupeAction::Clone || i + 1 == paths.size())) {
          if (setup.action != DupeAction::Clone && copy.facts.links > paths.size()) {
            done.note = "another name of this file stays elsewhere: no space comes back";
          } else {
            done.freed = copy.facts.disk_size;
          }
          freed_counted = true;
        }
      }
    }
  }
}

std::string Runner::absolute(const std::vector<std::string>& names) {
  std::string out = root.absolute;
  for (const std::string& name : names) {
    if (out.empty() || out.back() != path_separator()) out.push_back(path_separator());
    out += name;
  }
  return out;
}

}  // namespace hsc::app::dupe_work
