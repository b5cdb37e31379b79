#include "frontend/model/tree_lists.h"

#include <algorithm>
#include <queue>

namespace hsc::app {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Keeps the `limit` largest of the nodes offered, by size and then by the
// earlier position.
class Largest {
  // Orders the heap so that the node ranking last is on top.
  struct RanksBefore {
    const Largest* self;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return self->before(a, b); }
  };

 public:
  Largest(const HeldTree& tree, std::size_t limit) : tree_(tree), limit_(limit) {}
  void offer(std::uint32_t i) {
    ++count_;
    if (limit_ == 0) return;
    if (heap_.size() < limit_) {
      heap_.push_back(i);
      std::push_heap(heap_.begin(), heap_.end(), RanksBefore{this});
    } else if (before(i, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), RanksBefore{this});
      heap_.back() = i;
      std::push_heap(heap_.begin(), heap_.end(), RanksBefore{this});
    }
  }
  TreeList take() {
    std::sort(heap_.begin(), heap_.end(), [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
    return {std::move(heap_), count_};
  }

 private:
  // True when `a` ranks before `b`: larger, or as large and earlier.
  bool before(std::uint32_t a, std::uint32_t b) const {
    std::uint64_t sa = tree_.node(a).size, sb = tree_.node(b).size;
    return sa != sb ? sa > sb : a < b;
  }
  const HeldTree& tree_;
  std::size_t limit_;
  std::vector<std::uint32_t> heap_;  // the worst kept on top
  std::uint64_t count_ = 0;
};

bool holds(std::string_view name, std::string_view lower_text) {
  if (lower_text.size() > name.size()) return false;
  char first = lower_text[0];
  for (std::size_t at = 0; at + lower_text.size() <= name.size(); ++at) {
    if (ascii_lower(name[at]) != first) continue;
    std::size_t k = 1;
    while (k < lower_text.size() && ascii_lower(name[at + k]) == lower_text[k]) ++k;
    if (k == lower_text.size()) return true;
  }
  return false;
}

// The next node after `i` that is still there: a node trashed or deleted
// since the scan is passed over with everything below it.
std::uint32_t next_present(const HeldTree& tree, std::uint32_t i) {
  ++i;
  while (i < tree.count() && (tree.node(i).flags & NODE_GONE) != 0) i = tree.node(i).end;
  return i;
}

}  // namespace

TreeList find_by_name(const HeldTree& tree, std::string_view text, std::size_t limit) {
  Largest kept(tree, limit);
  if (text.empty()) return kept.take();
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
    NodeKind kind = tree.node(i).kind;
    if (kind == NodeKind::SmallFiles || kind == NodeKind::Hidden) continue;
    if (holds(tree.name(i), lower)) kept.offer(i);
  }
  return kept.take();
}

TreeList largest_files(const HeldTree& tree, std::size_t limit) {
  Largest kept(tree, limit);
  for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
    if (tree.node(i).kind == NodeKind::File) kept.offer(i);
  }
  return kept.take();
}

TreeList denied_folders(const HeldTree& tree, std::size_t limit) {
  TreeList out;
  for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
    if (tree.node(i).kind != NodeKind::Dir || (tree.node(i).flags & NODE_DENIED) == 0) continue;
    if (out.ids.size() < limit) out.ids.push_back(i);
    ++out.count;
  }
  return out;
}

std::string node_path(const HeldTree& tree, std::uint32_t i, char separator) {
  std::string path;
  for (std::uint32_t a : tree.ancestors(i)) {
    if (!path.empty() && path.back() != separator) path.push_back(separator);
    path.append(tree.name(a));
  }
  return path;
}

}  // namespace hsc::app
