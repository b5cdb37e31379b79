#include "frontend/window/reveal.h"

#include <string_view>
#include <vector>

#include "frontend/model/tree_edit.h"

namespace hsc::app {

std::string reveal_target(const HeldTree& tree, const std::string& scanned, std::uint64_t id, char separator,
                          RevealTarget& target) {
  if (id >= tree.count()) return "no such item";
  auto node = static_cast<std::uint32_t>(id);
  if (TreeEdit::gone(tree, node)) return "no longer there: it was trashed or deleted";
  if (tree.node(node).kind == NodeKind::Hidden) return "hidden space is in no file or folder";
  std::vector<std::uint32_t> chain = tree.ancestors(node);
  std::string path = scanned;
  std::string folder = scanned;
  for (std::size_t k = 1; k < chain.size(); ++k) {
    std::string_view name = tree.name(chain[k]);
    // The path must name the item on disk, one name at a time below the
    // scanned folder: nothing that could climb out of it or mean another file.
    if (name.find("\xEF\xBF\xBD") != std::string_view::npos) {
      return "its path holds a name that is not valid text, so it may not name the item";
    }
    if (name.empty() || name == "." || name == ".." || name.find(separator) != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
      return "its path cannot be followed from the scanned folder";
    }
    if (k + 1 == chain.size()) folder = path;
    if (path.empty() || path.back() != separator) path.push_back(separator);
    path.append(name);
  }
  // A group of smaller files is not one item: its folder is shown.
  if (tree.node(node).kind == NodeKind::SmallFiles) path = folder;
  target = {path, folder};
  return {};
}

}  // namespace hsc::app
