/*
 * Turns the groups of a search into a plan that names the one copy of each to keep. plan_groups
 * walks the groups in shown order, gathers each file's names from the whole candidate list, and
 * hands the finished copies to choose_kept. That function narrows a set of indices rule by rule
 * and never empties it, so a copy is always left to pick.
 */
#include "frontend/dupes/keep_plan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>

#include "frontend/dupes/shown_groups.h"

namespace hsc::app {

std::optional<KeepRule> parse_keep_rule(std::string_view text, std::string& error) {
  if (text == "newest") return KeepRule{KeepKind::Newest, {}};
  if (text == "oldest") return KeepRule{KeepKind::Oldest, {}};
  if (text == "shortest-path") return KeepRule{KeepKind::ShortestPath, {}};
  if (text.starts_with("first-in=")) {
    // Nine is the length of "first-in=".
    text.remove_prefix(9);
    if (text.empty()) {
      error = "--keep first-in= needs a folder";
      return std::nullopt;
    }
    return KeepRule{KeepKind::FirstIn, std::string(text)};
  }
  error = "--keep takes newest, oldest, shortest-path or first-in=<folder>, not '" + std::string(text) + "'";
  return std::nullopt;
}

namespace {

std::size_t shortest(const PlanCopy& c) {
  // A copy without paths keeps this maximum and so loses to any copy with a name.
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (const std::string& p : c.paths) best = std::min(best, p.size());
  return best;
}

bool inside(const PlanCopy& c, const std::string& folder) {
  // A bare prefix test: without its closing separator, a folder "/a/b" would also match "/a/bc/x".
  return std::any_of(c.paths.begin(), c.paths.end(), [&](const std::string& p) { return p.starts_with(folder); });
}

// Keeps in `running` only the copies that score best; a lower score wins.
template <typename Score>
void narrow(std::vector<std::size_t>& running, Score score) {
  // Needs at least one copy in `running`. The copy that set the best score survives the erase, so
  // the set stays non-empty for the next rule.
  auto best = score(running[0]);
  for (std::size_t i : running) best = std::min(best, score(i));
  std::erase_if(running, [&](std::size_t i) { return score(i) != best; });
}

}  // namespace

std::size_t choose_kept(const std::vector<PlanCopy>& copies, const std::vector<KeepRule>& rules) {
  if (copies.empty()) return 0;
  std::vector<std::size_t> running(copies.size());
  std::iota(running.begin(), running.end(), std::size_t{0});
  auto apply = [&](const KeepRule& rule) {
    switch (rule.kind) {
      case KeepKind::Newest:
        // Negated so that the latest time scores lowest; as an integer, the smallest 64-bit time
        // could not be negated without overflow.
        narrow(running, [&](std::size_t i) { return -static_cast<long double>(copies[i].modified); });
        break;
      case KeepKind::Oldest:
        narrow(running, [&](std::size_t i) { return copies[i].modified; });
        break;
      case KeepKind::ShortestPath:
        narrow(running, [&](std::size_t i) { return shortest(copies[i]); });
        break;
      case KeepKind::FirstIn:
        // When no copy is inside the folder all score 1 and all stay, so the rule changes nothing.
        narrow(running, [&](std::size_t i) { return inside(copies[i], rule.folder) ? 0 : 1; });
        break;
    }
  };
  // With the rule newest and times 100, 200 and 200, the first copy drops out, the oldest rule
  // below leaves the other two tied, and the least path decides.
  for (const KeepRule& rule : rules) apply(rule);
  apply(KeepRule{KeepKind::Oldest, {}});
  auto least_path = [&](std::size_t i) -> const std::string& {
    // Every copy still running needs a path here, as there is no least element of an empty list to
    // read.
    return *std::min_element(copies[i].paths.begin(), copies[i].paths.end());
  };
  return *std::min_element(running.begin(), running.end(),
                           [&](std::size_t a, std::size_t b) { return least_path(a) < least_path(b); });
}

std::vector<PlanGroup> plan_groups(const DupeResult& result, const std::vector<KeepRule>& rules) {
  const CandidateList& candidates = result.candidates;
  std::vector<ShownGroup> shown = shown_groups(result);
  // Every name of the files in groups: the engine kept one name per file.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint32_t>> names;
  for (const ShownGroup& g : shown) {
    for (std::uint32_t c : g.files) {
      // Only creates an empty entry; the single pass over all candidates below fills it. A file id
      // of 0 would lump unrelated files together, so those files keep just their own name.
      if (candidates.file_id(c) != 0) names[{candidates.device(c), candidates.file_id(c)}];
    }
  }
  if (!names.empty()) {
    for (std::uint32_t c = 0; c < candidates.count(); ++c) {
      if (candidates.file_id(c) == 0 || candidates.doubtful(c)) continue;
      auto it = names.find({candidates.device(c), candidates.file_id(c)});
      if (it != names.end()) it->second.push_back(c);
    }
  }
  std::vector<PlanGroup> groups;
  groups.reserve(shown.size());
  for (const ShownGroup& g : shown) {
    PlanGroup group;
    group.size = g.size;
    for (std::uint32_t c : g.files) {
      PlanCopy copy;
      copy.modified = candidates.modified(c);
      copy.device = candidates.device(c);
      copy.file_id = candidates.file_id(c);
      auto it = copy.file_id != 0 ? names.find({copy.device, copy.file_id}) : names.end();
      if (it == names.end()) {
        copy.paths.push_back(candidates.path(c));
      } else {
        for (std::uint32_t n : it->second) copy.paths.push_back(candidates.path(n));
        std::sort(copy.paths.begin(), copy.paths.end());
        // unique drops only neighbours that are equal, so the sort has to come first.
        copy.paths.erase(std::unique(copy.paths.begin(), copy.paths.end()), copy.paths.end());
      }
      group.copies.push_back(std::move(copy));
    }
    group.keep = choose_kept(group.copies, rules);
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace hsc::app
