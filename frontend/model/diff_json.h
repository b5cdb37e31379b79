// The pieces of JSON in which both the command line's diff and the window's
// What grew tell a comparison of two scans, so that the two tell it alike.
#pragma once

#include <string_view>

#include "frontend/model/export_format.h"
#include "frontend/model/json_writer.h"
#include "frontend/model/tree_diff.h"

namespace hsc::app {

// One scan as an object: {`name_key`: name, "folder", "time", "size",
// "files", "grouped"}.
void write_scan_json(JsonWriter& json, std::string_view name_key, std::string_view name, const ScanFacts& facts);

// The keys of the whole comparison: "growth", "changed_bytes", "new_items"
// and "removed_items".
void write_diff_totals(JsonWriter& json, const TreeDiff& diff);

// For a group of smaller files, the keys "files" (its count) and, when the
// other scan has files in its place, "files_in_place"; nothing for any
// other item.
void write_group_files(JsonWriter& json, const TreeDiff& diff, const DiffItem& item);

}  // namespace hsc::app
