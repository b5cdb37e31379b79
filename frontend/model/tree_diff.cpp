#include "frontend/model/tree_diff.h"

#include <algorithm>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/model/tree_diff_parts.h"

namespace hsc::app {
namespace {

// Entries match when their names and their kind of thing agree: a folder
// that became a file is one removed and one new entry.
char kind_class(NodeKind kind) {
  switch (kind) {
    case NodeKind::Dir:
    case NodeKind::Mount: return 'd';
    case NodeKind::File:
    case NodeKind::Link: return 'f';
    case NodeKind::SmallFiles: return 's';
    case NodeKind::Hidden: return 'h';
    case NodeKind::Excluded: return 'x';
  }
  return '?';
}

struct MatchKey {
  std::string_view name;
  char kind;
  bool operator==(const MatchKey&) const = default;
};
struct MatchKeyHash {
  std::size_t operator()(const MatchKey& k) const { return std::hash<std::string_view>()(k.name) * 31 + k.kind; }
};

// How the earlier version chose the files it grouped: every file below
// this size, and those past the largest few of a folder.
constexpr std::uint64_t GROUPED_BELOW = 32768;
constexpr std::uint32_t LISTED_PER_FOLDER = 48;

}  // namespace

TreeDiff::TreeDiff(std::shared_ptr<const HeldTree> older, std::shared_ptr<const HeldTree> newer,
                   std::size_t biggest_kept)
    : old_(std::move(older)), new_(std::move(newer)) {
  match_all(biggest_kept);
  mark_changed();
}

void TreeDiff::absorb_into_groups(std::uint32_t new_folder, std::uint32_t old_folder) {
  bool old_grouped = old_->grouped();
  const HeldTree& g = old_grouped ? *old_ : *new_;
  const HeldTree& whole = old_grouped ? *new_ : *old_;
  std::uint32_t g_folder = old_grouped ? old_folder : new_folder;
  std::uint32_t whole_folder = old_grouped ? new_folder : old_folder;
  auto unmatched_in_g = [&](std::uint32_t c) { return old_grouped ? !old_matched_[c] : match_[c] == NO_NODE; };
  auto unmatched_in_whole = [&](std::uint32_t c) { return old_grouped ? match_[c] == NO_NODE : !old_matched_[c]; };
  std::uint32_t group = NO_NODE, listed = 0;
  std::uint64_t smallest = UINT64_MAX;
  for (std::uint32_t c = g_folder + 1; c < g.node(g_folder).end; c = g.node(c).end) {
    if (gone(g, c)) continue;
    if (g.node(c).kind == NodeKind::SmallFiles && unmatched_in_g(c)) group = c;
    if (g.node(c).kind == NodeKind::File) {
      ++listed;
      smallest = std::min(smallest, g.node(c).size);
    }
  }
  if (group == NO_NODE) return;
  GroupSum sum;
  for (std::uint32_t c = whole_folder + 1; c < whole.node(whole_folder).end; c = whole.node(c).end) {
    const HeldTree::Node& n = whole.node(c);
    if (gone(whole, c) || n.kind != NodeKind::File || !unmatched_in_whole(c)) continue;
    if (n.size >= GROUPED_BELOW && (listed < LISTED_PER_FOLDER || n.size > smallest)) continue;
    (old_grouped ? absorbed_new_ : absorbed_old_)[c] = true;
    sum.size += old_grouped ? new_weight(c) : counted(whole, c);
    ++sum.files;
  }
  group_sums_[old_grouped ? new_->count() + group : group] = sum;
}

void TreeDiff::align_holders() {
  const HeldTree &o = *old_, &n = *new_;
  auto several = [&](std::uint32_t c) {
    const HeldTree::Node& x = n.node(c);
    return x.kind == NodeKind::File && x.links > 1 && x.file_id != 0 && !gone(n, c);
  };
  std::vector<std::uint32_t> to_hold;
  for (std::uint32_t c = 1; c < n.count(); ++c) {
    if (!several(c) || match_[c] == NO_NODE || (n.node(c).flags & NODE_LINK) == 0) continue;
    if ((o.node(match_[c]).flags & NODE_LINK) == 0) to_hold.push_back(c);
  }
  if (to_hold.empty()) return;
  std::unordered_map<std::uint64_t, std::uint32_t> holder;
  for (std::uint32_t c = 1; c < n.count(); ++c) {
    if (several(c) && (n.node(c).flags & NODE_LINK) == 0) holder.emplace(n.node(c).file_id, c);
  }
  std::vector<std::uint32_t> parent(n.count(), 0);
  held_at_.resize(n.count());
  for (std::uint32_t i = 0; i < n.count(); ++i) {
    held_at_[i] = counted(n, i);
    for (std::uint32_t c = i + 1; c < n.node(i).end; c = n.node(c).end) parent[c] = i;
  }
  for (std::uint32_t c : to_hold) {
    auto found = holder.find(n.node(c).file_id);
    if (found == holder.end() || found->second == c) continue;
    std::uint32_t from = found->second;
    // Names of one file have its size; anything else is another file that
    // shares the id on another device.
    if (n.node(from).size != n.node(c).size) continue;
    std::uint64_t bytes = held_at_[from];
    held_at_[from] = 0;
    held_at_[c] = bytes;
    for (std::uint32_t a = from; a != 0;) {
      a = parent[a];
      held_at_[a] -= std::min(held_at_[a], bytes);
    }
    for (std::uint32_t a = c; a != 0;) {
      a = parent[a];
      held_at_[a] += bytes;
    }
    found->second = c;
  }
}

void TreeDiff::match_all(std::size_t biggest_kept) {
  const HeldTree &o = *old_, &n = *new_;
  match_.assign(n.count(), NO_NODE);
  old_matched_.assign(o.count(), false);
  changed_in_.assign(n.count(), 0);
  bool one_grouped = groups_compared();
  if (one_grouped) {
    absorbed_old_.assign(o.count(), false);
    absorbed_new_.assign(n.count(), false);
  }
  match_[0] = 0;
  old_matched_[0] = true;
  auto larger = [](const DiffItem& a, const DiffItem& b) { return magnitude(a.growth) > magnitude(b.growth); };
  // The smallest of the kept changes on top.
  std::priority_queue<DiffItem, std::vector<DiffItem>, decltype(larger)> kept(larger);
  auto consider = [&](const DiffItem& d) {
    if (biggest_kept == 0 || d.growth == 0) return;
    if (kept.size() < biggest_kept) {
      kept.push(d);
    } else if (magnitude(d.growth) > magnitude(kept.top().growth)) {
      kept.pop();
      kept.push(d);
    }
  };
  // Below each matched folder, its entries by name; folders come before
  // their entries, so each is matched before its own are.
  std::unordered_map<MatchKey, std::uint32_t, MatchKeyHash> older_children;
  for (std::uint32_t i = 0; i < n.count(); ++i) {
    std::uint32_t partner = match_[i];
    if (partner == NO_NODE || gone(n, i)) continue;
    for (std::uint32_t c = partner + 1; c < o.node(partner).end; c = o.node(c).end) {
      if (!gone(o, c)) older_children.emplace(MatchKey{o.name(c), kind_class(o.node(c).kind)}, c);
    }
    for (std::uint32_t c = i + 1; c < n.node(i).end; c = n.node(c).end) {
      if (gone(n, c)) continue;
      auto found = older_children.find(MatchKey{n.name(c), kind_class(n.node(c).kind)});
      if (found == older_children.end()) continue;
      match_[c] = found->second;
      old_matched_[found->second] = true;
      older_children.erase(found);
    }
    // Emptied entry by entry: clear() would wipe every bucket a large folder
    // left, once for each entry that follows it.
    older_children.erase(older_children.begin(), older_children.end());
  }
  align_holders();

  for (std::uint32_t i = 0; i < n.count(); ++i) {
    std::uint32_t partner = match_[i];
    if (partner == NO_NODE || gone(n, i)) continue;
    // Sizes of the entries of both, for the folders' own part.
    std::uint64_t new_sum = 0, old_sum = 0;
    for (std::uint32_t c = partner + 1; c < o.node(partner).end; c = o.node(c).end) {
      if (!gone(o, c)) old_sum += counted(o, c);
    }
    for (std::uint32_t c = i + 1; c < n.node(i).end; c = n.node(c).end) {
      if (!gone(n, c)) new_sum += new_weight(c);
    }
    if (one_grouped) absorb_into_groups(i, partner);
    std::uint64_t here = 0;  // changed in this folder's own part and in its unmatched entries
    // A group compared with the files it stands for is a change like any
    // pair's; the files themselves are in it.
    auto unmatched = [&](const DiffItem& d, bool absorbed, std::uint64_t& count) {
      if (absorbed) return;
      here += magnitude(d.growth);
      if (d.change == Change::New || d.change == Change::Removed) ++count;
      consider(d);
    };
    for (std::uint32_t c = i + 1; c < n.node(i).end; c = n.node(c).end) {
      if (gone(n, c) || match_[c] != NO_NODE) continue;
      unmatched(make(NO_NODE, c), one_grouped && absorbed_new_[c], new_count_);
    }
    for (std::uint32_t c = partner + 1; c < o.node(partner).end; c = o.node(c).end) {
      if (gone(o, c) || old_matched_[c]) continue;
      unmatched(make(c, NO_NODE), one_grouped && absorbed_old_[c], removed_count_);
    }
    std::uint64_t new_own = new_total(i) - std::min(new_total(i), new_sum);
    std::uint64_t old_own = o.node(partner).size - std::min(o.node(partner).size, old_sum);
    std::int64_t own = difference(new_own, old_own);
    here += magnitude(own);
    changed_in_[i] = here;
    changed_bytes_ += here;
    bool leaf = n.node(i).end == i + 1 && o.node(partner).end == partner + 1;
    if (leaf) consider(make(partner, i));
  }
  // Each folder's bytes changed take in its matched entries'; children come
  // after their folder, so a backward pass has seen them all.
  for (std::uint32_t i = n.count(); i-- > 0;) {
    if (match_[i] == NO_NODE || gone(n, i)) continue;
    for (std::uint32_t c = i + 1; c < n.node(i).end; c = n.node(c).end) {
      if (match_[c] != NO_NODE && !gone(n, c)) changed_in_[i] += changed_in_[c];
    }
  }
  biggest_.resize(kept.size());
  for (std::size_t k = kept.size(); k > 0; --k) {
    biggest_[k - 1] = kept.top();
    kept.pop();
  }
}

void TreeDiff::mark_changed() {
  const HeldTree &o = *old_, &n = *new_;
  changed_.assign(n.count(), false);
  // Children come after their folder, so a backward pass has seen them all.
  for (std::uint32_t i = n.count(); i-- > 0;) {
    std::uint32_t partner = match_[i];
    bool changed = partner == NO_NODE || new_total(i) != o.node(partner).size ||
                   n.node(i).files != o.node(partner).files;
    if (partner == NO_NODE && !absorbed_new_.empty()) {
      changed = !absorbed_new_[i] && (group_sum(NO_NODE, i) == nullptr || make(NO_NODE, i).growth != 0);
    }
    for (std::uint32_t c = i + 1; !changed && c < n.node(i).end; c = n.node(c).end) {
      changed = changed_[c] && !gone(n, c);
    }
    if (!changed && partner != NO_NODE) {
      for (std::uint32_t c = partner + 1; !changed && c < o.node(partner).end; c = o.node(c).end) {
        changed = old_only_changed(c);
      }
    }
    changed_[i] = changed;
  }
}

}  // namespace hsc::app
