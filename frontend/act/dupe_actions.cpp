#include "frontend/act/dupe_actions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "frontend/act/descend.h"

namespace hsc::app {
namespace {

constexpr std::size_t BLOCK = 1 << 20;
// Copies open at once beside the one they are compared with, so that a
// group of any size is verified within a few dozen descriptors.
constexpr std::size_t BATCH = 32;
// The most groups of equal files the bytes may split one group of
// candidates into; copies still unsorted after that are left alone.
constexpr std::size_t MAX_SPLITS = 64;

// Refusals of our own, beside the system's errors.
const std::error_code CHANGED = std::make_error_code(std::errc::resource_unavailable_try_again);
const std::error_code DIFFERS = std::make_error_code(std::errc::illegal_byte_sequence);

// Refusals of a copy for what became of the others of its group.
enum class Others { KeptGone = 1, KeptChanged, OnlyOtherGone, OthersGone, OthersChanged };

class OthersCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "copies"; }
  std::string message(int code) const override {
    switch (static_cast<Others>(code)) {
      case Others::KeptGone: return "the kept copy is gone";
      case Others::KeptChanged: return "the kept copy changed";
      case Others::OnlyOtherGone: return "its only other copy is gone";
      case Others::OthersGone: return "its other copies are gone";
      case Others::OthersChanged: return "no other copy is as the search found it";
    }
    return "?";
  }
};

const std::error_category& others_category() {
  static const OthersCategory category;
  return category;
}

std::error_code refusal(Others why) { return {static_cast<int>(why), others_category()}; }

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

bool unchanged(const EntryFacts& now, const PlanCopy& copy, std::uint64_t size) {
  return now.kind == EntryKind::File && now.size == size && now.modified == copy.modified &&
         (copy.file_id == 0 || (now.device == copy.device && now.file_id == copy.file_id));
}

bool same_facts(const EntryFacts& a, const EntryFacts& b) {
  return a.kind == b.kind && a.device == b.device && a.file_id == b.file_id && a.size == b.size &&
         a.modified == b.modified && a.modified_ns == b.modified_ns;
}

bool same_file(const EntryFacts& a, const EntryFacts& b) {
  return a.file_id != 0 && a.device == b.device && a.file_id == b.file_id;
}

// Reads `want` bytes unless the file ends first.
std::error_code read_full(const Handle& file, std::uint64_t offset, char* buffer, std::size_t want,
                          std::size_t& got) {
  got = 0;
  while (got < want) {
    std::size_t n = 0;
    if (std::error_code e = read_at(file, offset + got, buffer + got, want - got, n)) return e;
    if (n == 0) break;
    got += n;
  }
  return {};
}

// One name of a copy, its folder open.
struct ReachedName {
  std::vector<std::string> names;
  std::shared_ptr<const Handle> parent;
  std::error_code error;
};

// What is known of one copy of a group while it is verified.
struct CopyState {
  EntryFacts facts;       // of its file when it was opened to be compared
  std::error_code error;  // why it cannot be acted on
  bool compared = false;  // with another copy that was read as it was
  // Its names as they were reached to be compared, kept to be acted on in
  // a group of a few names (in a larger one, reached again).
  std::vector<ReachedName> reached;
};

// The most names of a group whose folders stay open from the comparison to
// the action.
constexpr std::size_t NAMES_HELD = 32;

struct Runner {
  const ActSetup& setup;
  const ScanRoot& root;
  Trash& trash;
  std::mutex& trash_lock;
  FolderCache folders{root.folder, root.facts.device};

  // Opens the folder that holds `path`, one name at a time from the
  // scanned folder down.
  std::error_code reach(const std::string& path, ReachedName& out) {
    if (!path.starts_with(setup.prefix)) return std::make_error_code(std::errc::invalid_argument);
    out.names = split_relative(std::string_view(path).substr(setup.prefix.size()), path_separator());
    if (out.names.empty()) return std::make_error_code(std::errc::invalid_argument);
    return folders.open_parent(out.names, out.parent);
  }

  // Opens a copy's file by its first name, checked to be the file the walk
  // listed, and checks its other names to be that file too.
  // `reached` gets every name, its folder open.
  std::error_code open_copy(const PlanCopy& copy, std::uint64_t size, Handle& file, EntryFacts& facts,
                            std::vector<ReachedName>* reached = nullptr) {
    // A copy that differed from one copy is opened again to be compared
    // with the next: its names are reached afresh.
    if (reached != nullptr) reached->clear();
    for (std::size_t i = 0; i < copy.paths.size(); ++i) {
      ReachedName name;
      if (std::error_code e = reach(copy.paths[i], name)) return e;
      if (i == 0) {
        if (std::error_code e = open_file(*name.parent, name.names.back(), file, &facts)) return e;
        if (!unchanged(facts, copy, size)) return CHANGED;
      } else {
        EntryFacts other;
        if (std::error_code e = entry_facts(*name.parent, name.names.back(), other)) return e;
        if (!same_facts(other, facts)) return CHANGED;
      }
      if (reached != nullptr) reached->push_back(std::move(name));
    }
    return {};
  }

  // Compares the copy `rep` with each of `others`: gives `rep` and the ones
  // equal to it byte for byte, puts the ones that differ in `rest`, and
  // gives the others an error. Nothing when `rep` cannot be read as it was
  // or changed while it was read (its error set; `rest` then untouched).
  std::vector<std::size_t> sort_out(const PlanGroup& group, std::vector<CopyState>& state, std::size_t rep,
                                    const std::vector<std::size_t>& others, std::vector<std::size_t>& rest) {
    std::size_t names = 0;
    for (const PlanCopy& c : group.copies) names += c.paths.size();
    auto held = [&](std::size_t c) { return names <= NAMES_HELD ? &state[c].reached : nullptr; };
    Handle rep_file;
    if ((state[rep].error = open_copy(group.copies[rep], group.size, rep_file, state[rep].facts, held(rep)))) {
      return {};
    }
    std::vector<std::size_t> same{rep}, differ;
    for (std::size_t from = 0; from < others.size(); from += BATCH) {
      std::vector<Handle> files;
      std::vector<std::size_t> which;
      for (std::size_t k = from; k < std::min(others.size(), from + BATCH); ++k) {
        CopyState& c = state[others[k]];
        Handle file;
        if ((c.error = open_copy(group.copies[others[k]], group.size, file, c.facts, held(others[k])))) continue;
        // Two names of one file are never copies of each other.
        if (same_file(c.facts, state[rep].facts)) {
          c.error = CHANGED;
          continue;
        }
        files.push_back(std::move(file));
        which.push_back(others[k]);
      }
      if (files.empty()) continue;
      std::vector<const Handle*> open;
      for (const Handle& f : files) open.push_back(&f);
      std::vector<bool> equal;
      std::error_code e = compare_files(rep_file, open, group.size, equal);
      for (std::size_t k = 0; k < which.size(); ++k) {
        CopyState& c = state[which[k]];
        EntryFacts now;
        if (e) {
          c.error = e;
        } else if (handle_facts(files[k], now) || !same_facts(now, c.facts)) {
          c.error = CHANGED;
        } else {
          (equal[k] ? same : differ).push_back(which[k]);
        }
      }
    }
    // The copy the others were compared with must not have changed while
    // it was read.
    EntryFacts now;
    if (handle_facts(rep_file, now) || !same_facts(now, state[rep].facts)) {
      state[rep].error = CHANGED;
      for (std::size_t c : same) state[c].error = CHANGED;
      return {};
    }
    for (std::size_t c : same) state[c].compared = same.size() + differ.size() > 1;
    for (std::size_t c : differ) state[c].compared = true;
    rest.insert(rest.end(), differ.begin(), differ.end());
    return same;
  }

  // Looks the kept copy up again by its first name, not following a link: it
  // must still be the very file that was compared, `expected`.
  std::error_code kept_still_there(const std::string& path, const EntryFacts& expected) {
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
  void act(GroupOutcome& out, const std::vector<std::size_t>& index, const std::vector<CopyState>& state) {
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

  std::string absolute(const std::vector<std::string>& names) {
    std::string out = root.absolute;
    for (const std::string& name : names) {
      if (out.empty() || out.back() != path_separator()) out.push_back(path_separator());
      out += name;
    }
    return out;
  }

  // The group whose kept copy is given: every other copy must equal it.
  GroupOutcome run_kept(const PlanGroup& group) {
    std::vector<CopyState> state(group.copies.size());
    std::vector<std::size_t> others, rest;
    for (std::size_t c = 0; c < group.copies.size(); ++c) {
      if (c != group.keep) others.push_back(c);
    }
    sort_out(group, state, group.keep, others, rest);
    for (std::size_t c : rest) state[c].error = DIFFERS;
    GroupOutcome out;
    out.group = group;
    std::vector<std::size_t> index(group.copies.size());
    for (std::size_t c = 0; c < index.size(); ++c) index[c] = c;
    act(out, index, state);
    return out;
  }

  // A group of candidates: split by the bytes, each group of equal files
  // keeping the copy the rules choose.
  std::vector<GroupOutcome> run_split(const PlanGroup& group) {
    std::vector<CopyState> state(group.copies.size());
    std::vector<std::vector<std::size_t>> equal;
    std::vector<std::size_t> pending(group.copies.size());
    for (std::size_t c = 0; c < pending.size(); ++c) pending[c] = c;
    for (std::size_t round = 0; pending.size() >= 2 && round < MAX_SPLITS; ++round) {
      std::vector<std::size_t> rest;
      std::vector<std::size_t> others(pending.begin() + 1, pending.end());
      std::vector<std::size_t> same = sort_out(group, state, pending.front(), others, rest);
      if (state[pending.front()].error) {
        // Compared with nothing: the others wait for the next round.
        rest = std::move(others);
        std::erase_if(rest, [&](std::size_t c) { return state[c].error.operator bool(); });
      } else if (same.size() >= 2) {
        equal.push_back(std::move(same));
      }
      pending = std::move(rest);
    }
    // Copies that could not be verified are shown refused with a group of
    // theirs; when the bytes gave no group, with all the candidates.
    std::vector<std::size_t> failed;
    for (std::size_t c = 0; c < state.size(); ++c) {
      if (state[c].error) failed.push_back(c);
    }
    if (equal.empty() && !failed.empty()) {
      // A copy compared with none had no other copy left to be compared
      // with: it is not said to differ.
      bool all_gone = std::all_of(failed.begin(), failed.end(), [&](std::size_t c) {
        return state[c].error == std::errc::no_such_file_or_directory;
      });
      std::error_code alone = !all_gone             ? refusal(Others::OthersChanged)
                              : failed.size() == 1 ? refusal(Others::OnlyOtherGone)
                                                   : refusal(Others::OthersGone);
      std::vector<std::size_t> all(group.copies.size());
      for (std::size_t c = 0; c < all.size(); ++c) {
        all[c] = c;
        if (!state[c].error) state[c].error = state[c].compared ? DIFFERS : alone;
      }
      equal.push_back(std::move(all));
    } else if (!failed.empty()) {
      equal.front().insert(equal.front().end(), failed.begin(), failed.end());
    }
    std::vector<GroupOutcome> outcomes;
    for (std::vector<std::size_t>& members : equal) {
      std::sort(members.begin(), members.end());
      GroupOutcome& out = outcomes.emplace_back();
      out.group.size = group.size;
      std::vector<PlanCopy> candidates;  // the kept copy is chosen among the verified ones
      std::vector<std::size_t> verified;
      for (std::size_t c : members) {
        out.group.copies.push_back(group.copies[c]);
        if (!state[c].error) {
          candidates.push_back(group.copies[c]);
          verified.push_back(out.group.copies.size() - 1);
        }
      }
      if (verified.empty()) {
        out.group.keep = choose_kept(out.group.copies, setup.rules);
      } else {
        out.group.keep = verified[choose_kept(candidates, setup.rules)];
      }
      act(out, members, state);
    }
    return outcomes;
  }
};

// The order groups are shown in: the most space to give back first, then
// the larger files, then by the paths of the copies.
bool shown_before(const GroupOutcome& a, const GroupOutcome& b) {
  auto reclaimable = [](const PlanGroup& g) { return g.size * (g.copies.size() - 1); };
  if (reclaimable(a.group) != reclaimable(b.group)) return reclaimable(a.group) > reclaimable(b.group);
  if (a.group.size != b.group.size) return a.group.size > b.group.size;
  return std::lexicographical_compare(
      a.group.copies.begin(), a.group.copies.end(), b.group.copies.begin(), b.group.copies.end(),
      [](const PlanCopy& x, const PlanCopy& y) { return x.paths.front() < y.paths.front(); });
}

}  // namespace

const char* dupe_action_verb(DupeAction action) {
  switch (action) {
    case DupeAction::Trash: return "trash";
    case DupeAction::Link: return "link";
    case DupeAction::Clone: return "clone";
    case DupeAction::Delete: return "delete";
  }
  return "";
}

const char* dupe_action_done(DupeAction action) {
  switch (action) {
    case DupeAction::Trash: return "trashed";
    case DupeAction::Link: return "linked";
    case DupeAction::Clone: return "cloned";
    case DupeAction::Delete: return "deleted";
  }
  return "";
}

std::error_code compare_files(const Handle& kept, const std::vector<const Handle*>& copies, std::uint64_t size,
                              std::vector<bool>& same) {
  same.assign(copies.size(), true);
  // Kept for the thread's next call: fresh blocks would cost a page fault
  // every few kilobytes of every file compared.
  thread_local std::unique_ptr<char[]> kept_block, other_block;
  if (!kept_block) {
    kept_block = std::make_unique_for_overwrite<char[]>(BLOCK);
    other_block = std::make_unique_for_overwrite<char[]>(BLOCK);
  }
  char* const buffer = kept_block.get();
  char* const other = other_block.get();
  std::size_t alive = copies.size();
  for (std::uint64_t offset = 0; offset < size && alive > 0;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - offset));
    std::size_t got = 0;
    if (std::error_code e = read_full(kept, offset, buffer, want, got)) return e;
    if (got != want) {
      // The kept file is shorter than it was: none can be called equal.
      std::fill(same.begin(), same.end(), false);
      return {};
    }
    for (std::size_t k = 0; k < copies.size(); ++k) {
      if (!same[k]) continue;
      std::size_t read = 0;
      if (std::error_code e = read_full(*copies[k], offset, other, want, read)) return e;
      if (read != want || std::memcmp(buffer, other, want) != 0) {
        same[k] = false;
        --alive;
      }
    }
    offset += want;
  }
  // Nothing past the end either.
  char extra;
  std::size_t got = 0;
  if (std::error_code e = read_at(kept, size, &extra, 1, got)) return e;
  if (got != 0) std::fill(same.begin(), same.end(), false);
  for (std::size_t k = 0; k < copies.size(); ++k) {
    if (!same[k]) continue;
    if (std::error_code e = read_at(*copies[k], size, &extra, 1, got)) return e;
    if (got != 0) same[k] = false;
  }
  return {};
}

std::string refusal_text(DupeAction action, std::error_code error) {
  if (error.category() == others_category()) return error.message();
  if (error == CHANGED) return "changed since the search";
  if (error == DIFFERS) return "changed since the search: its bytes differ from the kept copy's";
  if (error == std::errc::not_a_directory) return "changed since the search: a folder on its way is not a folder";
  if (error == std::errc::invalid_argument) return "not a regular file below the folder";
  if (error == std::errc::cross_device_link) {
    if (action == DupeAction::Trash) return "no trash can be used on its volume (--delete deletes it for good)";
    return "on another volume than the kept copy";
  }
  if (error == std::errc::operation_not_supported) {
    return "its file system cannot share blocks between files (clones need btrfs, XFS or the like)";
  }
  return error.message();
}

std::vector<GroupOutcome> act_on_plan(const std::vector<PlanGroup>& plan, const ActSetup& setup, Trash& trash,
                                      std::string& error) {
  ScanRoot opened;
  if (setup.root == nullptr) {
    if (std::error_code e = open_scan_root(setup.folder, opened)) {
      error = "cannot open " + setup.folder + ": " + e.message();
      return {};
    }
  }
  const ScanRoot& root = setup.root != nullptr ? *setup.root : opened;
  std::vector<std::vector<GroupOutcome>> outcomes(plan.size());
  std::mutex trash_lock;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    Runner runner{setup, root, trash, trash_lock};
    for (std::size_t g; (g = next++) < plan.size();) {
      if (setup.split) {
        outcomes[g] = runner.run_split(plan[g]);
      } else {
        outcomes[g].push_back(runner.run_kept(plan[g]));
      }
    }
  };
  unsigned workers = std::max(1u, std::min<unsigned>(setup.workers, static_cast<unsigned>(plan.size())));
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  std::vector<GroupOutcome> all;
  for (std::vector<GroupOutcome>& g : outcomes) {
    for (GroupOutcome& o : g) all.push_back(std::move(o));
  }
  if (setup.split) std::stable_sort(all.begin(), all.end(), shown_before);
  return all;
}

}  // namespace hsc::app
