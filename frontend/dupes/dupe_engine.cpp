/*
 * Finds files with equal content by narrowing down groups. find_dupes starts one agent that lists
 * the files and others that hash them; read_list fills the candidates, group_by_size puts distinct
 * files of equal size together, and refine splits those groups by digest, first partial and then
 * full. Each step works on the groups the last one left, so files that are already told apart are
 * not read again. Groups lie end to end in one member array, with `starts` marking where each
 * begins and the next one takes over. The first error stops the run and is returned in the result.
 */
#include "frontend/dupes/dupe_engine.h"

#include <algorithm>
#include <numeric>

#include "common/record_fields.h"
#include "frontend/dupes/hash_pool.h"
#include "frontend/platform/act.h"
#include "frontend/platform/system.h"

namespace hsc::app {
namespace {

// Groups of files up to this size, in bytes, are settled by the partial digest; only larger ones
// go through the full pass.
constexpr std::uint64_t PARTIAL_WHOLE = 131072;
// Stands for no index. The candidate list stops at UINT32_MAX files, so its highest index is one
// below this value.
constexpr std::uint32_t NONE = ~std::uint32_t{0};

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// Whether the options leave the walk's file out: by its device, or by the
// exclusions on its path below the folder.
bool left_out(const DupeOptions& options, const FileRecord& record, std::string& scratch) {
  // A device of 0 on either side means that it is not known, and then the file is not left out for
  // its device.
  if (options.device != 0 && record.device != 0 && record.device != options.device) return true;
  if (options.exclusions.empty()) return false;
  scratch = unescape_field(record.path);
  // Patterns apply below the folder only, so a path that does not start with the prefix is kept.
  if (!scratch.starts_with(options.path_prefix)) return false;
  scratch.erase(0, options.path_prefix.size());
  // The patterns' separator is '/', whatever the system's.
  if (path_separator() != '/') std::replace(scratch.begin(), scratch.end(), path_separator(), '/');
  return options.exclusions.excludes_file_or_folder_above(scratch);
}

// Reads the candidate list; gives an error text when the walk failed.
std::string read_list(ChildSet& children, ChildId list, const DupeOptions& options, DupeResult& result,
                      const std::function<void(const DupeProgress&)>& progress) {
  std::string scratch;
  bool complete = false;
  std::string error;
  DupeProgress shown;
  while (!children.ended(list)) {
    // Leaving the loop here with the list unfinished leads to the "stopped answering" error below.
    if (!children.wait(250)) break;
    LineSplitter().take(children.output(list), [&](std::string_view line) {
      // Once a record is wrong, the remaining lines of the same batch are passed over, so the
      // first error is the one reported.
      if (!error.empty()) return;
      FileRecord record;
      if (complete) {
        error = "the agent wrote on after the end of its list";
      } else if (line.starts_with("F\t")) {
        if (!parse_file_record(line, record)) {
          error = "the agent gave a candidate record that cannot be read";
        } else if (left_out(options, record, scratch)) {
          ++result.excluded;
        } else {
          result.candidates.add(record);
          ++result.listed;
        }
      } else if (line == "D") {
        // Nothing may follow this record; its absence at the end shows a list that was cut short.
        complete = true;
      } else if (!line.starts_with("P\t")) {
        error = "the agent gave a record of an unknown kind";
      }
    });
    if (!error.empty()) return error;
    // Reported only when the count has moved, not at every wake-up.
    if (progress && shown.done != result.listed) {
      shown.done = result.listed;
      progress(shown);
    }
  }
  if (!children.ended(list)) return "the agent stopped answering";
  // Looked at before the completeness of the list, because a failed agent's own message says more
  // than the missing end record would.
  if (children.status(list) != 0) {
    std::string message = trimmed(children.errors(list));
    if (message.empty()) message = "the agent failed (status " + std::to_string(children.status(list)) + ")";
    return message;
  }
  if (!complete || !children.output(list).empty()) return "the agent's list ended before its end record";
  return {};
}

// Splits every group whose size `asked` accepts by the digests of `mode`.
std::string refine(HashPool& pool, HashMode mode, DupeResult& result, bool (*asked)(std::uint64_t),
                   DupeStage stage, const std::function<void(const DupeProgress&)>& progress) {
  const CandidateList& candidates = result.candidates;
  DupeGroups& groups = result.groups;
  std::vector<std::uint32_t> positions;  // in `groups.members`
  for (std::uint32_t p = 0; p < groups.members.size(); ++p) {
    if (asked(candidates.size(groups.members[p]))) positions.push_back(p);
  }
  // Nothing to hash: the groups stay as they are.
  if (positions.empty()) return {};
  // The largest first, so that the children end at about the same time.
  if (mode == HashMode::Full) {
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
      return candidates.size(groups.members[a]) > candidates.size(groups.members[b]);
    });
  }
  std::vector<std::uint32_t> files(positions.size());
  for (std::size_t k = 0; k < positions.size(); ++k) files[k] = groups.members[positions[k]];
  std::vector<HashReply> replies;
  DupeProgress state{stage, 0, files.size()};
  std::string error = pool.digest(mode, files, candidates, replies, [&](std::size_t done) {
    state.done = done;
    if (progress) progress(state);
  });
  if (!error.empty()) return error;
  // Leads from a position in `groups.members` to its reply. It is needed because replies follow
  // the order of `files`, which skips some positions and, for full digests, is sorted by size.
  std::vector<std::uint32_t> reply_of(groups.members.size(), NONE);
  for (std::size_t k = 0; k < positions.size(); ++k) reply_of[positions[k]] = static_cast<std::uint32_t>(k);
  files.clear();
  positions.clear();

  DupeGroups refined;
  std::vector<std::uint32_t> group;  // positions of one group's readable members
  for (std::size_t g = 0; g < groups.count(); ++g) {
    std::uint32_t begin = groups.starts[g], end = groups.starts[g + 1];
    // All members of a group have one size, so the first answers for the group; a group not asked
    // about is copied over unchanged.
    if (!asked(candidates.size(groups.members[begin]))) {
      refined.members.insert(refined.members.end(), groups.members.begin() + begin, groups.members.begin() + end);
      refined.starts.push_back(static_cast<std::uint32_t>(refined.members.size()));
      continue;
    }
    group.clear();
    for (std::uint32_t p = begin; p < end; ++p) {
      if (replies[reply_of[p]].failed) {
        // A file that could not be read drops out of the groups here, so a later pass neither asks
        // for it nor counts it again.
        ++result.unreadable;
      } else {
        group.push_back(p);
      }
    }
    // Brings equal digests together, so that the runs below are the new groups. Digests B, A, C,
    // A, B become A, A, B, B, C: two groups of two, and C, alone, is dropped.
    std::sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
      return replies[reply_of[a]].digest < replies[reply_of[b]].digest;
    });
    for (std::size_t i = 0; i < group.size();) {
      std::size_t j = i + 1;
      while (j < group.size() && replies[reply_of[group[j]]].digest == replies[reply_of[group[i]]].digest) ++j;
      if (j - i >= 2) {
        for (std::size_t k = i; k < j; ++k) refined.members.push_back(groups.members[group[k]]);
        refined.starts.push_back(static_cast<std::uint32_t>(refined.members.size()));
      }
      i = j;
    }
  }
  // Replaced only after every group is done; the error return above leaves the old groups in
  // place.
  groups = std::move(refined);
  return {};
}

// The option decides first, then the environment variable; when that is unset or holds any other
// value, the system is asked about the folder.
bool on_remote_volume(const DupeOptions& options) {
  if (options.remote) return *options.remote;
  std::optional<std::string> setting = environment_variable("HSC_DUPES_VOLUME");
  if (setting == "local") return false;
  if (setting == "remote") return true;
  return is_remote_volume(options.folder);
}

}  // namespace

// Gives the groups of at least two distinct files of one size. Several names of one file, such as
// hard links, count once, since removing one of them would free no space. `skipped` grows by one
// for each file whose names are all doubtful.
DupeGroups group_by_size(const CandidateList& candidates, std::uint64_t& skipped) {
  std::vector<std::uint32_t> order(candidates.count());
  std::iota(order.begin(), order.end(), 0u);
  auto known = [&](std::uint32_t i) { return candidates.file_id(i) != 0; };
  // Within one size, files with a known id come first, ordered by device and id, so that the names
  // of one file lie side by side for the scan below. The index breaks ties, which makes the order
  // the same on every run.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (candidates.size(a) != candidates.size(b)) return candidates.size(a) < candidates.size(b);
    if (known(a) != known(b)) return known(a);
    if (known(a) && candidates.device(a) != candidates.device(b)) return candidates.device(a) < candidates.device(b);
    if (known(a) && candidates.file_id(a) != candidates.file_id(b)) {
      return candidates.file_id(a) < candidates.file_id(b);
    }
    return a < b;
  });
  // An id of 0 means unknown: such an entry matches no other and counts as a file of its own.
  auto same_file = [&](std::uint32_t a, std::uint32_t b) {
    return known(a) && known(b) && candidates.device(a) == candidates.device(b) &&
           candidates.file_id(a) == candidates.file_id(b);
  };

  DupeGroups groups;
  std::vector<std::uint32_t> files;  // one name per file of one size
  for (std::size_t i = 0; i < order.size();) {
    std::uint64_t size = candidates.size(order[i]);
    files.clear();
    while (i < order.size() && candidates.size(order[i]) == size) {
      std::size_t j = i + 1;
      while (j < order.size() && candidates.size(order[j]) == size && same_file(order[i], order[j])) ++j;
      std::uint32_t name = NONE;
      // Of one file's names, the first in byte order stands for it, and doubtful names are passed
      // over as they may not lead to the file.
      for (std::size_t k = i; k < j; ++k) {
        std::uint32_t c = order[k];
        if (candidates.doubtful(c)) continue;
        if (name == NONE || candidates.path_less(c, name)) name = c;
      }
      if (name == NONE) {
        ++skipped;
      } else {
        files.push_back(name);
      }
      i = j;
    }
    // Names with ids 7, 7 and 9 on one device make two files and so a group; 7 and 7 alone make
    // one file and none.
    if (files.size() >= 2) {
      groups.members.insert(groups.members.end(), files.begin(), files.end());
      groups.starts.push_back(static_cast<std::uint32_t>(groups.members.size()));
    }
  }
  return groups;
}

// Runs the whole search. On failure `error` is set and the result holds only what was gathered
// until then, so callers must look at `error` first.
DupeResult find_dupes(ChildSet& children, const DupeOptions& options,
                      const std::function<void(const DupeProgress&)>& progress) {
  DupeResult result;
  // Has to come before the list is read, as the prefix is taken off each path when it is added.
  result.candidates = CandidateList(options.path_prefix);
  ChildId list;
  std::error_code started =
      children.start({"--agent", "dupes-list", options.folder, std::to_string(options.min_size)}, false, list);
  if (started) {
    result.error = "cannot start the agent: " + started.message();
    return result;
  }
  // One hasher starts while the walk runs, so that it is ready when the walk
  // ends; the others only when there is work for them.
  HashPlan plan = plan_hashing(options.hashers, on_remote_volume(options));
  std::vector<ChildId> hashers;
  auto start_hasher = [&] {
    ChildId id;
    std::error_code error = children.start({"--agent", "dupes-hash"}, true, id);
    if (error) {
      result.error = "cannot start the agent: " + error.message();
      return false;
    }
    hashers.push_back(id);
    return true;
  };
  if (!start_hasher()) return result;

  result.error = read_list(children, list, options, result, progress);
  if (!result.error.empty()) return result;
  result.groups = group_by_size(result.candidates, result.skipped);
  // The hasher already running counts towards the number wanted, which depends on how many files
  // are left in groups.
  while (hashers.size() < hashers_for(plan, result.groups.members.size())) {
    if (!start_hasher()) return result;
  }
  HashPool pool(children, hashers, plan);
  result.error = refine(pool, HashMode::Partial, result, [](std::uint64_t) { return true; }, DupeStage::Partial,
                        progress);
  // Without full digests, groups of files larger than PARTIAL_WHOLE rest on their partial digest
  // alone.
  if (result.error.empty() && options.full_digests) {
    result.error = refine(pool, HashMode::Full, result, [](std::uint64_t size) { return size > PARTIAL_WHOLE; },
                          DupeStage::Full, progress);
  }
  if (result.error.empty()) pool.finish();
  return result;
}

}  // namespace hsc::app
