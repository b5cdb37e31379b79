// A whole NTFS volume scanned from its file table instead of folder by
// folder. The table's listings become the same entries a folder listing
// gives, and the folder reader's rules file them, so sizes, groups and
// skipped links come out as a walk would give them.
#pragma once

#include "platform/platform.h"
#include "scan/file_table/file_table.h"
#include "scan/progress.h"
#include "scan/read_folder.h"
#include "scan/scan_types.h"

namespace hsc {

// Reads the file table of the volume whose root is `path` and files the
// whole volume into the tree. False, with the tree untouched, when the
// volume cannot be read this way (not NTFS, not allowed, or a table that
// does not hold together): the caller then walks the folders.
bool scan_volume_table(const platform::NativePath& path, FolderSink& sink, ScanProgress& progress);

// False when the table holds files whose sizes a folder listing learns
// through a filter rather than from the file system: files compressed by
// the system (Windows overlay files), whose listing reports what the
// filter makes of them. A volume with such files is walked.
bool table_sizes_are_the_walks(const file_table::FileTable& table);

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
