// What of a finished tree is shown: the levels below a node down to a depth
// limit, and in every shown folder its largest children up to a count, the
// rest summed as "more". The text tree and the JSON view share this choice,
// so both always show the same entries in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree/scan_tree.h"

namespace hsc {

struct ViewOptions {
  std::uint64_t depth = 1;  // levels below the starting node that are shown
  std::uint64_t top = 20;   // children shown per node; 0 shows all
};

struct ChildSelection {
  std::vector<std::uint32_t> shown;  // largest first
  std::uint64_t more_count = 0;      // children cut off
  std::uint64_t more_size = 0;       // their summed size
};

struct ViewMore {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
};

// One node of a built view. Destroying a view of any depth uses no deep
// recursion.
struct ViewNode {
  std::string name;
  std::string_view kind;
  std::uint64_t size = 0;
  std::uint32_t files = 0;
  bool denied = false;
  std::optional<std::vector<ViewNode>> children;  // present when the node is expanded
  std::optional<ViewMore> more;                   // present when children were cut off

  ViewNode() = default;
  ViewNode(ViewNode&&) noexcept = default;
  ViewNode& operator=(ViewNode&&) noexcept = default;
  ~ViewNode();
};

// The children of a node, largest first, cut after `top` (0: no cut).
ChildSelection select_children(const ScanTree& tree, std::uint32_t index, std::uint64_t top);

// True for folders, and for hidden nodes that have children.
bool is_expandable(const ScanNode& node);

// Copies the chosen part of the tree below `index`, which stands at `level`.
// The root is named by the tree's root path.
ViewNode build_view(const ScanTree& tree, std::uint32_t index, const ViewOptions& options,
                    std::uint64_t level);

}  // namespace hsc
