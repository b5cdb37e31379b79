#include "frontend/model/held_tree.h"

namespace hsc::app {

std::string_view HeldTree::name(std::uint32_t i) const {
  std::size_t begin = nodes_[i].name;
  std::size_t end = i + 1 < nodes_.size() ? nodes_[i + 1].name : arena_.size();
  return std::string_view(arena_).substr(begin, end - begin);
}

std::vector<std::uint32_t> HeldTree::children(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c = i + 1; c < nodes_[i].end; c = nodes_[c].end) {
    if ((nodes_[c].flags & NODE_GONE) == 0) out.push_back(c);
  }
  return out;
}

std::vector<std::uint32_t> HeldTree::ancestors(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  if (i >= nodes_.size()) return out;
  std::uint32_t at = 0;
  out.push_back(0);
  while (at != i) {
    std::uint32_t c = at + 1;
    while (nodes_[c].end <= i) c = nodes_[c].end;
    at = c;
    out.push_back(at);
  }
  return out;
}

std::uint32_t HeldTree::parent(std::uint32_t i) const {
  if (i == 0 || i >= nodes_.size()) return 0;
  std::uint32_t at = 0;
  for (;;) {
    std::uint32_t c = at + 1;
    while (nodes_[c].end <= i) c = nodes_[c].end;
    if (c == i) return at;
    at = c;
  }
}

}  // namespace hsc::app
