// A whole NTFS volume scanned from its file table instead of folder by
// folder. The table's listings become the same entries a folder listing
// gives, and the folder reader's rules file them, so sizes, groups and
// skipped links come out as a walk would give them.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "scan/file_table/file_table.h"
#include "scan/progress.h"
#include "scan/read_folder.h"
#include "scan/scan_types.h"
#include "scan/scan_way.h"

namespace hsc {

// Reads the file table of the volume whose root is `path` and files the
// whole volume into the sink. When the volume cannot be read this way (not
// NTFS, not allowed, or a table that does not hold together) the sink is
// left untouched and the caller walks the folders. Either way the progress
// and the sink learn which way it went, and so does the caller.
ScanWay scan_volume_table(const platform::NativePath& path, FolderSink& sink, ScanProgress& progress);

// Reads of a volume's table before its folders are walked instead.
inline constexpr int TABLE_READ_ATTEMPTS = 3;

// The same from a source already open: the table is checked against the
// volume's used space (`volume_used`, 0 when not known) and filed into the
// sink when it holds together, at the first of `TABLE_READ_ATTEMPTS` reads
// that does.
ScanWay scan_table_source(file_table::ByteSource& source, const file_table::VolumeLayout& layout,
                          std::uint64_t volume_used, FolderSink& sink, ScanProgress& progress);

// Files a table already read into the tree under its root, folder by folder
// from the root down.
void file_table_into_tree(const file_table::FileTable& table, SharedTree& shared, ScanProgress& progress,
                          const ScanParams& params);
// The same into any sink.
void file_table_into_sink(const file_table::FileTable& table, FolderSink& sink, ScanProgress& progress);

// The entry a folder listing gives for one name of the table; `name` holds
// the native name the entry points into.
platform::FolderEntry table_folder_entry(const file_table::FileTable& table, const file_table::TableEntry& e,
                                         std::string& name);

}  // namespace hsc
