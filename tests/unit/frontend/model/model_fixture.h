// Trees for tests, written as the lines of a depth-first listing:
// "N\tdepth\tkind\tsize\tfiles\tflags\tname", with a folder's size its total
// (what is not in its children is its own) and flags 3 for a folder not read
// in full. Kinds: d, f, s (a group of smaller files), l, m, h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_fields.h"
#include "frontend/model/model_builder.h"

namespace hsc::app::testing {

inline HeldTree tree_from_nodes(const std::vector<std::string>& lines) {
  struct Line {
    std::uint64_t depth = 0, size = 0, files = 0, flags = 0;
    char kind = 'f';
    std::string name;
    std::vector<std::size_t> children;
  };
  std::vector<Line> nodes;
  std::vector<std::size_t> open;
  for (const std::string& text : lines) {
    if (!text.starts_with("N\t")) continue;
    std::vector<std::string> f;
    std::size_t at = 2;
    for (int i = 0; i < 5; ++i) {
      std::size_t tab = text.find('\t', at);
      f.push_back(text.substr(at, tab - at));
      at = tab + 1;
    }
    Line n;
    n.depth = std::stoull(f[0]);
    n.kind = f[1][0];
    n.size = std::stoull(f[2]);
    n.files = std::stoull(f[3]);
    n.flags = std::stoull(f[4]);
    n.name = unescape_field(std::string_view(text).substr(at));
    while (open.size() > n.depth) open.pop_back();
    if (!open.empty()) nodes[open.back()].children.push_back(nodes.size());
    open.push_back(nodes.size());
    nodes.push_back(n);
  }
  auto entry = [&](const Line& n) {
    ModelEntry e;
    e.kind = n.kind == 'd' ? NodeKind::Dir : n.kind == 's' ? NodeKind::SmallFiles : n.kind == 'l' ? NodeKind::Link
             : n.kind == 'm' ? NodeKind::Mount : n.kind == 'h' ? NodeKind::Hidden : NodeKind::File;
    std::uint64_t below = 0;
    for (std::size_t c : n.children) below += nodes[c].size;
    e.size = n.size > below ? n.size - below : 0;
    e.apparent = e.size;
    e.files = static_cast<std::uint32_t>(n.files);
    e.name = n.name;
    return e;
  };
  ModelBuilder builder;
  EXPECT_TRUE(builder.root(entry(nodes.at(0))));
  // Folders are listed in the order they were found, as the agent gives them.
  std::vector<std::size_t> folders{0};
  for (std::size_t k = 0; k < folders.size(); ++k) {
    const Line& folder = nodes[folders[k]];
    EXPECT_TRUE(builder.listed(k, folder.flags == 3));
    for (std::size_t c : folder.children) {
      EXPECT_TRUE(builder.add(entry(nodes[c])));
      if (nodes[c].kind == 'd' || nodes[c].kind == 'h') folders.push_back(c);
    }
  }
  std::optional<HeldTree> tree = builder.finish(0);
  EXPECT_TRUE(tree) << builder.error();
  return tree ? std::move(*tree) : HeldTree{};
}

}  // namespace hsc::app::testing
