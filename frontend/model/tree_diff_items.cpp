// What the tree diff tells of its items, once it is built.
#include "frontend/model/tree_diff.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "frontend/model/tree_diff_parts.h"

namespace hsc::app {

// Negates in unsigned arithmetic, so the most negative growth, which has no positive int64
// counterpart, doesn't overflow: -5 becomes 2^64 - 5, and 0 minus that wraps round to 5.
std::uint64_t magnitude(std::int64_t growth) {
  return growth < 0 ? 0 - static_cast<std::uint64_t>(growth) : static_cast<std::uint64_t>(growth);
}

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

// Sums are keyed by item id, so a group of the older scan is looked up past the newer scan's
// nodes: with 10 newer nodes, older node 3 has key 13. A pair gives null, and so does a lone node
// that isn't a compared group. At least one of the two nodes must be real.
const TreeDiff::GroupSum* TreeDiff::group_sum(std::uint32_t old_node, std::uint32_t new_node) const {
  if (group_sums_.empty() || (old_node != NO_NODE && new_node != NO_NODE)) return nullptr;
  auto found = group_sums_.find(new_node != NO_NODE ? new_node : new_->count() + old_node);
  return found == group_sums_.end() ? nullptr : &found->second;
}

void TreeDiff::sizes(std::uint32_t old_node, std::uint32_t new_node, std::uint64_t& before,
                     std::uint64_t& after) const {
  // A pair is compared by its own sizes; a name on one side only by what it
  // added to its folders; a group by the files it stands for.
  bool paired = old_node != NO_NODE && new_node != NO_NODE;
  const GroupSum* group = paired ? nullptr : group_sum(old_node, new_node);
  // The side without a node takes the group's sum, or 0 when there is none. An older group of 700
  // bytes whose files in the newer scan add up to 900 gives before 700 and after 900, a growth of
  // 200.
  before = old_node == NO_NODE ? (group ? group->size : 0) : paired ? old_->node(old_node).size : counted(*old_, old_node);
  after = new_node == NO_NODE ? (group ? group->size : 0) : paired ? new_total(new_node) : new_weight(new_node);
}

DiffItem TreeDiff::make(std::uint32_t old_node, std::uint32_t new_node) const {
  DiffItem d;
  d.old_node = old_node;
  d.new_node = new_node;
  d.id = new_node != NO_NODE ? new_node : new_->count() + old_node;
  std::uint64_t before = 0, after = 0;
  sizes(old_node, new_node, before, after);
  d.growth = difference(after, before);
  // A compared group has a node on one side only, yet is classed by its growth like a pair. This
  // needs its sum to be stored already, which is why match_all calls absorb_into_groups on a
  // folder before it makes items of that folder's unmatched entries.
  bool compared = (old_node != NO_NODE && new_node != NO_NODE) || group_sum(old_node, new_node) != nullptr;
  d.change = !compared && old_node == NO_NODE ? Change::New
             : !compared                      ? Change::Removed
             : d.growth > 0                   ? Change::Grew
             : d.growth < 0                   ? Change::Shrank
                                              : Change::Same;
  return d;
}

// A result of 0 differs from no result: the group was compared, but the other scan had no files to
// put in its place.
std::optional<std::uint32_t> TreeDiff::files_in_place_of(const DiffItem& d) const {
  const GroupSum* group = group_sum(d.old_node, d.new_node);
  if (!group) return std::nullopt;
  return group->files;
}

// The absorbed lists are filled only when exactly one scan is grouped, so the empty check must
// come before indexing them. Absorbed files are left out because their group reports them, and a
// group is left out when its files add up to its own size.
bool TreeDiff::old_only_changed(std::uint32_t c) const {
  if (old_matched_[c] || gone(*old_, c)) return false;
  if (absorbed_old_.empty()) return true;
  if (absorbed_old_[c]) return false;
  return group_sum(c, NO_NODE) == nullptr || make(c, NO_NODE).growth != 0;
}

// A file always answers with its own size, since held_at_ is 0 for a name that doesn't hold the
// bytes. Folders use held_at_ once align_holders has filled it, which it does only if some holder
// may have to move.
std::uint64_t TreeDiff::new_total(std::uint32_t i) const {
  return held_at_.empty() || new_->node(i).kind == NodeKind::File ? new_->node(i).size : held_at_[i];
}

std::uint64_t TreeDiff::new_weight(std::uint32_t i) const {
  return held_at_.empty() ? counted(*new_, i) : held_at_[i];
}

// A matched older node has no id of its own, as its pair goes by the newer index. With 10 newer
// and 4 older nodes, ids 0 to 9 are valid, 10 is not because the roots are matched, and 11 to 13
// are valid only where unmatched.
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
  std::uint64_t before = 0, after = 0;
  sizes(d.old_node, d.new_node, before, after);
  return before;
}

std::uint64_t TreeDiff::new_size(const DiffItem& d) const {
  std::uint64_t before = 0, after = 0;
  sizes(d.old_node, d.new_node, before, after);
  return after;
}

// For a pair, growth alone would hide changes that cancel out: a folder with one file 10 bytes
// larger and another 10 bytes smaller has growth 0 but 20 bytes changed.
std::uint64_t TreeDiff::changed_bytes(const DiffItem& d) const {
  if (d.old_node == NO_NODE || d.new_node == NO_NODE) return magnitude(d.growth);
  return changed_in_[d.new_node];
}

// The newer scan decides where it has the entry, so a pair denied only in the older scan is not
// reported as denied.
bool TreeDiff::denied(const DiffItem& d) const {
  const HeldTree::Node& node = d.new_node != NO_NODE ? new_->node(d.new_node) : old_->node(d.old_node);
  return (node.flags & NODE_DENIED) != 0;
}

bool TreeDiff::has_changed_children(const DiffItem& d) const {
  if (d.new_node == NO_NODE) return old_->node(d.old_node).end > d.old_node + 1;
  if (d.old_node == NO_NODE) return new_->node(d.new_node).end > d.new_node + 1;
  // Stepping to a node's end skips its whole subtree, so this visits direct children only. The
  // older tree is walked as well because removed entries exist only there.
  for (std::uint32_t c = d.new_node + 1; c < new_->node(d.new_node).end; c = new_->node(c).end) {
    if (changed_[c] && !gone(*new_, c)) return true;
  }
  for (std::uint32_t c = d.old_node + 1; c < old_->node(d.old_node).end; c = old_->node(c).end) {
    if (old_only_changed(c)) return true;
  }
  return false;
}

// Pairs come from the newer side only, and old_only_changed rejects matched older nodes, so no
// entry is listed twice.
std::vector<DiffItem> TreeDiff::changed_children(const DiffItem& d) const {
  std::vector<DiffItem> out;
  if (d.new_node != NO_NODE) {
    for (std::uint32_t c = d.new_node + 1; c < new_->node(d.new_node).end; c = new_->node(c).end) {
      if (changed_[c] && !gone(*new_, c)) out.push_back(make(match_[c], c));
    }
  }
  if (d.old_node != NO_NODE) {
    for (std::uint32_t c = d.old_node + 1; c < old_->node(d.old_node).end; c = old_->node(c).end) {
      if (old_only_changed(c)) out.push_back(make(c, NO_NODE));
    }
  }
  std::sort(out.begin(), out.end(), [&](const DiffItem& a, const DiffItem& b) {
    if (magnitude(a.growth) != magnitude(b.growth)) return magnitude(a.growth) > magnitude(b.growth);
    // Names can tie, for example when a folder was replaced by a file of the same name, so the id
    // settles the order.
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
  // The roots are matched with each other, so the walk starts with the newer root as partner.
  std::uint32_t partner = 0;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    std::uint32_t a = chain[k];
    if (k > 0) {
      std::uint32_t found = NO_NODE;
      // match_ leads only from newer to older, so the partner is found by searching the children
      // of the previous partner; entries are matched only below matched folders, so it can't be
      // elsewhere. Once a folder has no partner, everything below it has none either.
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
