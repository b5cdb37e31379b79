#include "frontend/model/diff_json.h"

#include <algorithm>
#include <optional>

namespace hsc::app {

void write_scan_json(JsonWriter& json, std::string_view name_key, std::string_view name, const ScanFacts& facts) {
  json.begin_object();
  json.text(name_key, name);
  json.text("folder", facts.folder);
  json.number("time", static_cast<std::uint64_t>(std::max<std::int64_t>(facts.time, 0)));
  json.number("size", facts.size);
  json.number("files", facts.files);
  // Saved by an earlier version, which grouped each folder's smaller files.
  json.boolean("grouped", facts.grouped);
  json.end_object();
}

void write_diff_totals(JsonWriter& json, const TreeDiff& diff) {
  json.signed_number("growth", diff.root().growth);
  json.number("changed_bytes", diff.changed_bytes());
  json.number("new_items", diff.new_count());
  json.number("removed_items", diff.removed_count());
}

void write_group_files(JsonWriter& json, const TreeDiff& diff, const DiffItem& item) {
  if (diff.kind(item) != NodeKind::SmallFiles) return;
  // A group is labelled by its file count, as the text tree labels it.
  const HeldTree::Node& n = item.new_node != NO_NODE ? diff.newer().node(item.new_node)
                                                     : diff.older().node(item.old_node);
  json.number("files", n.files);
  // Compared with the files the other scan has in its place.
  if (std::optional<std::uint32_t> other = diff.files_in_place_of(item)) json.number("files_in_place", *other);
}

}  // namespace hsc::app
