// The writer half of the export format. Each entry stands on a line of its
// own, as other tools write it, so that the text stays readable and diffable.
#include "frontend/model/export_format.h"

#include <vector>

#include "frontend/model/json_out.h"

#ifndef HSC_VERSION
#define HSC_VERSION "0"
#endif

namespace hsc::app {
namespace {

constexpr std::string_view KIND_KEYS[] = {"dir", "file", "small_files", "link", "mount", "hidden"};

bool gone(const HeldTree::Node& n) { return (n.flags & NODE_GONE) != 0; }

// The entry's own part: a folder's size and files less its entries'.
void own_part(const HeldTree& tree, std::uint32_t i, std::uint64_t& size, std::uint64_t& files) {
  const HeldTree::Node& n = tree.node(i);
  size = n.size;
  files = n.files;
  for (std::uint32_t c = i + 1; c < n.end; c = tree.node(c).end) {
    if (gone(tree.node(c))) continue;
    size -= std::min<std::uint64_t>(size, tree.node(c).size);
    files -= std::min<std::uint64_t>(files, tree.node(c).files);
  }
}

void append_entry(std::string& out, const HeldTree& tree, std::uint32_t i, bool as_folder, std::string_view name) {
  const HeldTree::Node& n = tree.node(i);
  std::uint64_t size = n.size, files = n.files;
  if (as_folder) own_part(tree, i, size, files);
  out.push_back('{');
  append_json_key(out, "name");
  append_json_string(out, name);
  // The scan measures space on disk only, so the apparent size readers
  // expect is the same number.
  if (size != 0) {
    append_json_key(out, "asize");
    append_json_number(out, size);
    append_json_key(out, "dsize");
    append_json_number(out, size);
  }
  if (as_folder && (n.flags & NODE_DENIED) != 0) out.append(",\"read_error\":true");
  if (n.kind == NodeKind::Link) out.append(",\"notreg\":true");
  bool plain = n.kind == NodeKind::File || (n.kind == NodeKind::Dir && as_folder);
  if (!plain) {
    append_json_key(out, "hsc_kind");
    append_json_string(out, KIND_KEYS[static_cast<int>(n.kind)]);
  }
  // Files counted at this entry other than the one a file stands for.
  std::uint64_t implied = n.kind == NodeKind::File || n.kind == NodeKind::Link ? 1 : 0;
  if (as_folder ? files != 0 : files != implied) {
    append_json_key(out, "hsc_files");
    append_json_number(out, files);
  }
  out.push_back('}');
}

}  // namespace

std::string export_json(const HeldTree& tree, std::int64_t time, std::string_view root_name) {
  std::string out;
  out.reserve(static_cast<std::size_t>(tree.count()) * 48 + 256);
  const HeldTree::Node& root = tree.node(0);
  out.append("[1,2,{\"progname\":\"hoardscanner\",\"progver\":\"" HSC_VERSION "\",\"timestamp\":");
  out.append(std::to_string(time < 0 ? 0 : time));
  append_json_key(out, "hsc_size");
  append_json_number(out, root.size);
  append_json_key(out, "hsc_files");
  append_json_number(out, root.files);
  std::uint64_t nodes = 0;
  for (std::uint32_t i = 0; i < tree.count(); i = gone(tree.node(i)) ? tree.node(i).end : i + 1) ++nodes;
  append_json_key(out, "hsc_nodes");
  append_json_number(out, nodes);
  out.append("},\n");
  // Depth first in the order held, with the ends of the open folders on a
  // stack: trees may be far deeper than the call stack allows.
  std::vector<std::uint32_t> open;
  std::uint32_t i = 0;
  while (i < tree.count()) {
    while (!open.empty() && open.back() <= i) {
      out.push_back(']');
      open.pop_back();
    }
    const HeldTree::Node& n = tree.node(i);
    if (gone(n)) {
      i = n.end;
      continue;
    }
    if (i != 0) out.append(",\n");
    bool folder = n.kind == NodeKind::Dir || n.kind == NodeKind::Mount || n.end > i + 1;
    if (folder) {
      out.push_back('[');
      open.push_back(n.end);
    }
    append_entry(out, tree, i, folder, i == 0 && !root_name.empty() ? root_name : tree.name(i));
    ++i;
  }
  while (!open.empty()) {
    out.push_back(']');
    open.pop_back();
  }
  out.append("]\n");
  return out;
}

}  // namespace hsc::app
