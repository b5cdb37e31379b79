#include "frontend/model/diff_json.h"

#include <algorithm>
#include <optional>

#include "frontend/model/json_out.h"

namespace hsc::app {

void append_scan_json(std::string& out, std::string_view name_key, std::string_view name, const ScanFacts& facts) {
  out.push_back('{');
  append_json_key(out, name_key);
  append_json_string(out, name);
  append_json_key(out, "folder");
  append_json_string(out, facts.folder);
  append_json_key(out, "time");
  append_json_number(out, static_cast<std::uint64_t>(std::max<std::int64_t>(facts.time, 0)));
  append_json_key(out, "size");
  append_json_number(out, facts.size);
  append_json_key(out, "files");
  append_json_number(out, facts.files);
  // Saved by an earlier version, which grouped each folder's smaller files.
  append_json_key(out, "grouped");
  out.append(facts.grouped ? "true" : "false");
  out.push_back('}');
}

void append_diff_totals(std::string& out, const TreeDiff& diff) {
  append_json_key(out, "growth");
  append_json_signed(out, diff.root().growth);
  append_json_key(out, "changed_bytes");
  append_json_number(out, diff.changed_bytes());
  append_json_key(out, "new_items");
  append_json_number(out, diff.new_count());
  append_json_key(out, "removed_items");
  append_json_number(out, diff.removed_count());
}

void append_group_files(std::string& out, const TreeDiff& diff, const DiffItem& item) {
  if (diff.kind(item) != NodeKind::SmallFiles) return;
  // A group is labelled by its file count, as the text tree labels it.
  const HeldTree::Node& n = item.new_node != NO_NODE ? diff.newer().node(item.new_node)
                                                     : diff.older().node(item.old_node);
  append_json_key(out, "files");
  append_json_number(out, n.files);
  // Compared with the files the other scan has in its place.
  if (std::optional<std::uint32_t> other = diff.files_in_place_of(item)) {
    append_json_key(out, "files_in_place");
    append_json_number(out, *other);
  }
}

}  // namespace hsc::app
