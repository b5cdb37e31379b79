/*
 * Turns the agent's lines into a flat array of nodes and answers questions about it by jumping
 * over subtrees. `take` appends a node for each N line and keeps the path to it on a stack; a
 * node's `end` stays 0 until a later line pops it or `finish` closes those left. The walks rely on
 * those ends, so the tree can be used only after `finish`. The first failure sticks: from then on
 * `take` and `finish` return false.
 */
#include "frontend/window/held_tree.h"

#include <limits>

#include "frontend/agent_client/records.h"

namespace hsc::app {
namespace {

// A letter's place here is its `NodeKind` value, so the order must match the enum: 'l' at index 3
// becomes `NodeKind::Link`.
constexpr std::string_view KIND_LETTERS = "dfslmh";

// Splits `line` at TABs into exactly `fields.size()` fields, the last one
// taking the rest.
template <std::size_t N>
bool split_fields(std::string_view line, std::string_view (&fields)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[N - 1] = line;
  return true;
}

}  // namespace

std::string_view HeldTree::name(std::uint32_t i) const {
  std::size_t begin = nodes_[i].name;
  std::size_t end = i + 1 < nodes_.size() ? nodes_[i + 1].name : arena_.size();
  return std::string_view(arena_).substr(begin, end - begin);
}

std::vector<std::uint32_t> HeldTree::children(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  // With ends 5, 3, 3, 5, 5 for nodes 0 to 4, the children of node 0 are 1 and 3.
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
    // Starts at the first child and skips siblings whose subtree ends at or before `i`; the one
    // left holds `i`.
    std::uint32_t c = at + 1;
    while (nodes_[c].end <= i) c = nodes_[c].end;
    at = c;
    out.push_back(at);
  }
  return out;
}

bool TreeReader::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
  return false;
}

bool TreeReader::take(std::string_view line) {
  if (!error_.empty()) return false;
  if (line.starts_with("P\t")) {
    std::string_view f[3];
    ScanCounts c;
    // Progress is accepted only before the first node. Parsing into a local leaves the last good
    // counts in place when a line is bad.
    if (!tree_.nodes_.empty() || !split_fields(line.substr(2), f) || !parse_unsigned(f[0], c.files) ||
        !parse_unsigned(f[1], c.bytes) || !parse_unsigned(f[2], c.volume_used)) {
      return fail("the agent gave a progress record that cannot be read");
    }
    counts_ = c;
    return true;
  }
  if (!line.starts_with("N\t")) return fail("the agent gave a record of an unknown kind");
  std::string_view f[6];
  std::uint64_t depth, size, files, flags;
  if (!split_fields(line.substr(2), f) || !parse_unsigned(f[0], depth) || f[1].size() != 1 ||
      KIND_LETTERS.find(f[1][0]) == std::string_view::npos || !parse_unsigned(f[2], size) ||
      !parse_unsigned(f[3], files) || files > std::numeric_limits<std::uint32_t>::max() ||
      !parse_unsigned(f[4], flags) || flags > 255) {
    return fail("the agent gave a node record that cannot be read");
  }
  // Depth first: a node is a child of the last node one level up.
  if (depth != open_.size() || (depth == 0 && !tree_.nodes_.empty())) {
    // A smaller depth closes nodes until it fits: with four open, depth 2 closes two, and the new
    // node becomes a child of `open_[1]`. A second root empties the stack and fails, as does a
    // depth that skips a level.
    while (open_.size() > depth) {
      tree_.nodes_[open_.back()].end = static_cast<std::uint32_t>(tree_.nodes_.size());
      open_.pop_back();
    }
    if (depth != open_.size() || open_.empty()) return fail("the agent's nodes are out of order");
  }
  std::string name = unescape_field(f[5]);
  // Indexes and name offsets are 32 bits wide, so the tree is refused before the casts below could
  // wrap.
  if (tree_.nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
      tree_.arena_.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail("the scan is too large to hold");
  }
  HeldTree::Node node{size, static_cast<std::uint32_t>(files), static_cast<std::uint32_t>(tree_.arena_.size()), 0,
                      static_cast<NodeKind>(KIND_LETTERS.find(f[1][0])), static_cast<std::uint8_t>(flags)};
  tree_.arena_.append(name);
  open_.push_back(static_cast<std::uint32_t>(tree_.nodes_.size()));
  tree_.nodes_.push_back(node);
  return true;
}

bool TreeReader::finish() {
  if (!error_.empty()) return false;
  if (tree_.nodes_.empty()) return fail("the agent's scan ended without its tree");
  // What is still open is the last node and its ancestors, and their subtrees all reach the end of
  // the array.
  for (std::uint32_t i : open_) tree_.nodes_[i].end = static_cast<std::uint32_t>(tree_.nodes_.size());
  open_.clear();
  tree_.nodes_.shrink_to_fit();
  tree_.arena_.shrink_to_fit();
  return true;
}

}  // namespace hsc::app
