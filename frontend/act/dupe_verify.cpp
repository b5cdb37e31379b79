#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "frontend/act/descend.h"
#include "frontend/act/dupe_actions.h"
#include "frontend/act/dupe_work.h"
#include "frontend/platform/act.h"

namespace hsc::app::dupe_work {
namespace {

// Copies open at once beside the one they are compared with, so that a
// group of any size is verified within a few dozen descriptors.
constexpr std::size_t BATCH = 32;
// The most groups of equal files the bytes may split one group of
// candidates into; copies still unsorted after that are left alone.
constexpr std::size_t MAX_SPLITS = 64;

bool unchanged(const EntryFacts& now, const PlanCopy& copy, std::uint64_t size) {
  return now.kind == EntryKind::File && now.size == size && now.modified == copy.modified &&
         (copy.file_id == 0 || (now.device == copy.device && now.file_id == copy.file_id));
}

bool same_file(const EntryFacts& a, const EntryFacts& b) {
  return a.file_id != 0 && a.device == b.device && a.file_id == b.file_id;
}

// The most names of a group whose folders stay open from the comparison to
// the action.
constexpr std::size_t NAMES_HELD = 32;

}  // namespace

bool same_facts(const EntryFacts& a, const EntryFacts& b) {
  return a.kind == b.kind && a.device == b.device && a.file_id == b.file_id && a.size == b.size &&
         a.modified == b.modified && a.modified_ns == b.modified_ns;
}

// Opens the folder that holds `path`, one name at a time from the
// scanned folder down.
std::error_code Runner::reach(const std::string& path, ReachedName& out) {
  if (!path.starts_with(setup.prefix)) return std::make_error_code(std::errc::invalid_argument);
  out.names = split_relative(std::string_view(path).substr(setup.prefix.size()), path_separator());
  if (out.names.empty()) return std::make_error_code(std::errc::invalid_argument);
  return folders.open_parent(out.names, out.parent);
}

// Opens a copy's file by its first name, checked to be the file the walk
// listed, and checks its other names to be that file too.
// `reached` gets every name, its folder open.
std::error_code Runner::open_copy(const PlanCopy& copy, std::uint64_t size, Handle& file, EntryFacts& facts,
                                  std::vector<ReachedName>* reached) {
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
std::vector<std::size_t> Runner::sort_out(const PlanGroup& group, std::vector<CopyState>& state, std::size_t rep,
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

// The group whose kept copy is given: every other copy must equal it.
GroupOutcome Runner::run_kept(const PlanGroup& group) {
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
std::vector<GroupOutcome> Runner::run_split(const PlanGroup& group) {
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

}  // namespace hsc::app::dupe_work
