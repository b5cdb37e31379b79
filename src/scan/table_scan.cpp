/*
 * Scans a whole volume from its file table instead of listing its folders. `scan_volume_table`
 * opens the volume and wraps it as a byte source, `scan_table_source` reads the table and settles
 * which way the scan goes, and `file_table_into_sink` then files the folders one by one, in the
 * same form as a folder walk. Nothing is filed until the table has been accepted, so after a
 * refusal the caller can still walk the folders into the same sink.
 */
#include "scan/table_scan.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "common/text.h"
#include "platform/windows/entry_rules.h"

namespace hsc {
namespace {

namespace rules = platform::windows_rules;
using file_table::FileTable;

// Lets the table reader read from an open volume. It holds only a reference, so the volume must
// outlive it.
class VolumeSource final : public file_table::ByteSource {
 public:
  explicit VolumeSource(platform::RawVolume& volume) : volume_(volume) {}
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    return volume_.read_at(offset, buffer, size);
  }

 private:
  platform::RawVolume& volume_;
};

}  // namespace

platform::FolderEntry table_folder_entry(const FileTable& table, const file_table::TableEntry& e, std::string& name) {
  const file_table::TableFile& f = table.file(e.record);
  std::uint32_t attributes = f.attributes;
  // The tag counts for the entry's type only while the attributes mark a reparse point; otherwise
  // 0 is passed, whatever the record holds.
  std::uint32_t tag = (attributes & rules::ATTRIBUTE_REPARSE_POINT) != 0 ? f.reparse_tag : 0;
  platform::FolderEntry entry;
  entry.type = rules::classify_entry(attributes, tag);
  bool folder = (f.state & file_table::FILE_DIRECTORY) != 0;
  // A folder's listing shows no length; its index is not data.
  std::uint64_t length = folder ? 0 : f.data_size;
  // A file the system compressed counts what its own stream holds, as the
  // system's compressed size of it says, whatever its attributes.
  bool compressed_by_system = (f.state & file_table::FILE_HAS_REPARSE) != 0 &&
                              f.reparse_tag == file_table::TAG_SYSTEM_COMPRESSED;
  // The sparse bit is added for the size rules alone; the type above was already chosen from the
  // real attributes.
  std::uint32_t sized_as = compressed_by_system ? attributes | rules::ATTRIBUTE_SPARSE_FILE : attributes;
  std::optional<std::uint64_t> allocated;
  if (rules::wants_allocated_size(sized_as)) allocated = folder ? 0 : f.allocated_size;
  // The caller's buffer is overwritten by each call, so an entry should be used up before the next
  // one is made.
  name = wide_to_wtf8(table.name(e));
  entry.name = name;
  entry.regular = entry.type == platform::EntryType::File;
  entry.size_on_disk = rules::size_on_disk(sized_as, length, allocated);
  entry.length = length;
  entry.file_id = e.record;
  return entry;
}

void file_table_into_tree(const FileTable& table, SharedTree& shared, ScanProgress& progress,
                          const ScanParams& params) {
  TreeSink sink(shared, params);
  file_table_into_sink(table, sink, progress);
}

// Goes through the folders breadth first, on one thread. A folder is queued only after its parent
// was filed, because filing the parent is what gives it its node number.
void file_table_into_sink(const FileTable& table, FolderSink& sink, ScanProgress& progress) {
  struct Folder {
    std::uint32_t node;
    std::uint32_t record;
  };
  std::deque<Folder> queue;
  queue.push_back({sink.root(), file_table::RECORD_ROOT});
  FolderScratch scratch;
  scratch.want_details = sink.wants_details();
  // Runs parallel to `scratch.subfolders`, and so to `scratch.sub_nodes`. If the subfolders have
  // records 40 and 52 and the sink numbers them 7 and 8, the queue gets {7, 40} and {8, 52}. An
  // entry must therefore be put in both lists or in neither, in the same order.
  std::vector<std::uint32_t> sub_records;
  std::string name;
  while (!queue.empty()) {
    // Copied, since `pop_front` destroys the element.
    Folder folder = queue.front();
    queue.pop_front();
    scratch.start();
    sub_records.clear();
    for (const file_table::TableEntry& e : table.children(folder.record)) {
      platform::FolderEntry entry = table_folder_entry(table, e, name);
      if (entry.type == platform::EntryType::Skip) continue;
      if (entry.type == platform::EntryType::Folder) sub_records.push_back(e.record);
      scratch.add(entry);
    }
    progress.files.fetch_add(scratch.files_seen, std::memory_order_relaxed);
    progress.bytes.fetch_add(scratch.bytes_seen, std::memory_order_relaxed);
    // Never marked denied: the children come from a table already in memory, so no listing can
    // fail here.
    sink.file_folder(folder.node, false, scratch);
    for (std::size_t i = 0; i < sub_records.size(); ++i) {
      // Leaving a folder out of the queue leaves out everything below it too, as its children are
      // reached only through it.
      if (scratch.sub_nodes[i] != NOT_ENTERED) queue.push_back({scratch.sub_nodes[i], sub_records[i]});
    }
  }
}

namespace {

// Publishes the way to both the progress and the sink. Relaxed order is enough, as the whole way
// is one number and no other data is read on the strength of it.
ScanWay note_way(ScanWay way, FolderSink& sink, ScanProgress& progress) {
  progress.way.store(pack_scan_way(way), std::memory_order_relaxed);
  sink.scan_way(way);
  return way;
}

}  // namespace

ScanWay scan_table_source(file_table::ByteSource& source, const file_table::VolumeLayout& layout,
                          std::uint64_t volume_used, FolderSink& sink, ScanProgress& progress) {
  // The table of a volume in use may be caught in the middle of a write,
  // its records and its copy a moment apart: a refused table is read again
  // before the folders are walked. A damaged one is refused every time.
  file_table::TableRead read;
  for (int attempt = 0; attempt < TABLE_READ_ATTEMPTS && !read.table; ++attempt) {
    read = file_table::read_file_table(source, layout, volume_used);
    // A failed read ends the attempts at once; only a table that was read but did not hold
    // together is tried again.
    if (read.refusal.reason == file_table::Refusal::Read) break;
  }
  // After several attempts, the refusal reported is that of the last one.
  if (!read.table) return note_way(ScanWay::walked(read.refusal), sink, progress);
  // Noted before the first folder is filed, as the sink expects to be told by then.
  ScanWay way = note_way(ScanWay::read_table(), sink, progress);
  file_table_into_sink(*read.table, sink, progress);
  return way;
}

ScanWay scan_volume_table(const platform::NativePath& path, FolderSink& sink, ScanProgress& progress) {
  platform::NtfsLayout layout;
  platform::WholeVolume why = platform::WholeVolume::Opened;
  std::unique_ptr<platform::RawVolume> volume = platform::open_ntfs_volume(path, layout, why);
  // `why` is used only here, when no volume came back.
  if (!volume) return note_way(ScanWay::walked(why), sink, progress);
  VolumeSource source(*volume);
  file_table::VolumeLayout table_layout{layout.bytes_per_sector, layout.bytes_per_cluster, layout.bytes_per_record,
                                        layout.table_offset, layout.volume_bytes};
  // `volume_used` must be in the progress by now; `run_scan` sees to that by measuring the volume
  // before it walks.
  return scan_table_source(source, table_layout, progress.volume_used.load(std::memory_order_relaxed), sink,
                           progress);
}

}  // namespace hsc
