#include "frontend/model/tree_diff.h"

#include <algorithm>
#include <queue>
#include <string>
#include <unordered_map>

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

std::uint64_t magnitude(std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); }

std::int64_t difference(std::uint64_t newer, std::uint64_t older) {
  return newer >= older ? static_cast<std::int64_t>(newer - older) : -static_cast<std::int64_t>(older - newer);
}

bool gone(const HeldTree& t, std::uint32_t i) { return (t.node(i).flags & NODE_GONE) != 0; }

}  // namespace

const char* change_name(Change change) {
  switch (change) {
    case Change::Same: return "same";
    case Change::Grew: return "grew";
    case Change::Shrank: return "shrank";
    case Change::New: return "new";
    case Change::Removed: return "removed";
  }
  return "same";
}

TreeDiff::TreeDiff(std::shared_ptr<const HeldTree> older, std::shared_ptr<const HeldTree> newer,
                   std::size_t biggest_kept)
    : old_(std::move(older)), new_(std::move(newer)) {
  match_all(biggest_kept);
  mark_changed();
}

DiffItem TreeDiff::make(std::uint32_t old_node, std::uint32_t new_node) const {
  DiffItem d;
  d.old_node = old_node;
  d.new_node = new_node;
  d.id = new_node != NO_NODE ? new_node : new_->count() + old_node;
  std::uint64_t before = old_node != NO_NODE ? old_->node(old_node).size : 0;
  std::uint64_t after = new_node != NO_NODE ? new_->node(new_node).size : 0;
  d.growth = difference(after, before);
  d.change = old_node == NO_NODE ? Change::New
             : new_node == NO_NODE ? Change::Removed
             : d.growth > 0 ? Change::Grew
             : d.growth < 0 ? Change::Shrank
                            : Change::Same;
  return d;
}

void TreeDiff::match_all(std::size_t biggest_kept) {
  const HeldTree &o = *old_, &n = *new_;
  match_.assign(n.count(), NO_NODE);
  old_matched_.assign(o.count(), false);
  changed_in_.assign(n.count(), 0);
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
  std::unordered_map<MatchKey, std::uint32_t, MatchKeyHash> older_children;
  for (std::uint32_t i = 0; i < n.count(); ++i) {
    std::uint32_t partner = match_[i];
    if (partner == NO_NODE || gone(n, i)) continue;
    // Sizes of the entries of both, for the folders' own part.
    std::uint64_t new_sum = 0, old_sum = 0;
    for (std::uint32_t c = partner + 1; c < o.node(partner).end; c = o.node(c).end) {
      if (gone(o, c)) continue;
      old_sum += o.node(c).size;
      older_children.emplace(MatchKey{o.name(c), kind_class(o.node(c).kind)}, c);
    }
    std::uint64_t here = 0;  // changed in this folder's own part and in its unmatched entries
    for (std::uint32_t c = i + 1; c < n.node(i).end; c = n.node(c).end) {
      if (gone(n, c)) continue;
      new_sum += n.node(c).size;
      auto found = older_children.find(MatchKey{n.name(c), kind_class(n.node(c).kind)});
      if (found == older_children.end()) {
        DiffItem d = make(NO_NODE, c);
        here += magnitude(d.growth);
        ++new_count_;
        consider(d);
        continue;
      }
      match_[c] = found->second;
      old_matched_[found->second] = true;
      older_children.erase(found);
    }
    for (const auto& [key, c] : older_children) {
      DiffItem d = make(c, NO_NODE);
      here += magnitude(d.growth);
      ++removed_count_;
      consider(d);
    }
    // Emptied entry by entry: clear() would wipe every bucket a large folder
    // left, once for each entry that follows it.
    older_children.erase(older_children.begin(), older_children.end());
    std::uint64_t new_own = n.node(i).size - std::min(n.node(i).size, new_sum);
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
    bool changed = partner == NO_NODE || n.node(i).size != o.node(partner).size ||
                   n.node(i).files != o.node(partner).files;
    for (std::uint32_t c = i + 1; !changed && c < n.node(i).end; c = n.node(c).end) {
      changed = changed_[c] && !gone(n, c);
    }
    if (!changed) {
      for (std::uint32_t c = partner + 1; !changed && c < o.node(partner).end; c = o.node(c).end) {
        changed = !old_matched_[c] && !gone(o, c);
      }
    }
    changed_[i] = changed;
  }
}

bool TreeDiff::valid(std::uint32_t id) const {
  if (id < new_->count()) return true;
  std::uint64_t o = std::uint64_t{id} - new_->count();
  return o < old_->count() && !old_matched_[o];
}

DiffItem TreeDiff::item(std::uint32_t id) const {
  if (id < new_->count()) return make(match_[id], id);
  return make(id - new_->count(), NO_NODE);
}

std::string_view TreeDiff::name(const DiffItem& d) const {
  return d.new_node != NO_NODE ? new_->name(d.new_node) : old_->name(d.old_node);
}

NodeKind TreeDiff::kind(const DiffItem& d) const {
  return d.new_node != NO_NODE ? new_->node(d.new_node).kind : old_->node(d.old_node).kind;
}

std::uint64_t TreeDiff::old_size(const DiffItem& d) const {
  return d.old_node != NO_NODE ? old_->node(d.old_node).size : 0;
}

std::uint64_t TreeDiff::new_size(const DiffItem& d) const {
  return d.new_node != NO_NODE ? new_->node(d.new_node).size : 0;
}

std::uint64_t TreeDiff::changed_bytes(const DiffItem& d) const {
  if (d.old_node == NO_NODE || d.new_node == NO_NODE) return magnitude(d.growth);
  return changed_in_[d.new_node];
}

bool TreeDiff::denied(const DiffItem& d) const {
  const HeldTree::Node& node = d.new_node != NO_NODE ? new_->node(d.new_node) : old_->node(d.old_node);
  return (node.flags & NODE_DENIED) != 0;
}

bool TreeDiff::has_changed_children(const DiffItem& d) const {
  if (d.new_node == NO_NODE) return old_->node(d.old_node).end > d.old_node + 1;
  if (d.old_node == NO_NODE) return new_->node(d.new_node).end > d.new_node + 1;
  for (std::uint32_t c = d.new_node + 1; c < new_->node(d.new_node).end; c = new_->node(c).end) {
    if (changed_[c] && !gone(*new_, c)) return true;
  }
  for (std::uint32_t c = d.old_node + 1; c < old_->node(d.old_node).end; c = old_->node(c).end) {
    if (!old_matched_[c] && !gone(*old_, c)) return true;
  }
  return false;
}

std::vector<DiffItem> TreeDiff::changed_children(const DiffItem& d) const {
  std::vector<DiffItem> out;
  if (d.new_node != NO_NODE) {
    for (std::uint32_t c = d.new_node + 1; c < new_->node(d.new_node).end; c = new_->node(c).end) {
      if (changed_[c] && !gone(*new_, c)) out.push_back(make(match_[c], c));
    }
  }
  if (d.old_node != NO_NODE) {
    for (std::uint32_t c = d.old_node + 1; c < old_->node(d.old_node).end; c = old_->node(c).end) {
      if (!old_matched_[c] && !gone(*old_, c)) out.push_back(make(c, NO_NODE));
    }
  }
  std::sort(out.begin(), out.end(), [&](const DiffItem& a, const DiffItem& b) {
    if (magnitude(a.growth) != magnitude(b.growth)) return magnitude(a.growth) > magnitude(b.growth);
    if (name(a) != name(b)) return name(a) < name(b);
    return a.id < b.id;
  });
  return out;
}

std::vector<DiffItem> TreeDiff::ancestors(std::uint32_t id) const {
  std::vector<DiffItem> out;
  if (id < new_->count()) {
    for (std::uint32_t a : new_->ancestors(id)) out.push_back(make(match_[a], a));
    return out;
  }
  // A removed entry: down the older tree, each matched folder with its
  // partner in the newer one.
  std::vector<std::uint32_t> chain = old_->ancestors(id - new_->count());
  std::uint32_t partner = 0;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    std::uint32_t a = chain[k];
    if (k > 0) {
      std::uint32_t found = NO_NODE;
      if (partner != NO_NODE && old_matched_[a]) {
        for (std::uint32_t c = partner + 1; c < new_->node(partner).end; c = new_->node(c).end) {
          if (match_[c] == a) {
            found = c;
            break;
          }
        }
      }
      partner = found;
    }
    out.push_back(make(a, partner));
  }
  return out;
}

}  // namespace hsc::app
