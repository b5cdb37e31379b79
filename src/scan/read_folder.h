// The unit of work of a scan: one folder listed, its entries classified and
// filed into the tree in one locked step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/progress.h"
#include "scan/scan_types.h"
#include "scan/scan_way.h"

namespace hsc {

// At most this many files of one folder become nodes of their own.
inline constexpr std::size_t MAX_FILES_PER_FOLDER = 48;

// The name of a folder's aggregate of small files: U+2026.
inline constexpr std::string_view SMALL_GROUP_NAME = "\xE2\x80\xA6";

struct ScanParams {
  std::uint64_t small_threshold = 32768;  // smallest file that may be a node of its own
};

// Buffers one worker reuses from folder to folder.
struct FolderScratch {
  struct Sub {
    std::string text_name;
    std::size_t native_offset, native_length;  // in `native_names`
    std::uint64_t size;
    std::uint64_t device;
  };
  struct File {
    std::size_t name_offset, name_length;  // in `native_names`
    std::uint64_t size;
    platform::EntryType type;  // File, or Link and Mount where the reader lists them
  };
  // The rest of an entry's facts, kept only for a sink that asks for them.
  struct Details {
    std::uint64_t length;
    std::int64_t modified, changed;
    std::uint64_t device, file_id;
    std::uint32_t links;
  };
  platform::FolderReader reader;
  platform::NativePath path;  // of the folder being read
  std::string native_names;
  std::vector<Sub> subfolders;
  std::vector<File> files;
  std::vector<std::uint32_t> sub_nodes;  // the subfolders' nodes, once filed
  std::vector<std::string> kept_names;
  bool want_details = false;
  std::vector<Details> sub_details, file_details;  // in the order of `subfolders` and `files`
  std::uint64_t files_seen = 0;
  std::uint64_t bytes_seen = 0;

  // Empties the lists for the next folder.
  void start();
  // Takes one entry of the folder being read.
  void add(const platform::FolderEntry& entry);
};

// Which of a folder's files become nodes of their own: the largest, up to
// MAX_FILES_PER_FOLDER, of at least `small_threshold` bytes; the rest are
// summed into the folder's group of small files.
struct FileChoice {
  std::size_t kept = 0;              // the kept files are the first `kept` of the list
  std::uint64_t group_count = 0;     // files in the small-files group
  std::uint64_t group_total = 0;     // their bytes
  std::uint64_t total = 0;           // bytes of all the files
};

// Chooses among `files`, reordering them so that the kept ones come first.
FileChoice choose_files(std::vector<FolderScratch::File>& files, std::uint64_t small_threshold);

// The number a sink gives a subfolder that the walk is not to enter.
inline constexpr std::uint32_t NOT_ENTERED = 0xFFFFFFFF;

// Where the entries of each listed folder go: the scan's summary tree, or
// the agent's stream of every entry. Called from several workers at once.
class FolderSink {
 public:
  virtual ~FolderSink() = default;
  // The number of the folder a walk starts from.
  virtual std::uint32_t root() = 0;
  // Whether `FolderScratch::Details` are wanted.
  virtual bool wants_details() const { return false; }
  // Takes the entries gathered in `scratch` for the folder numbered `node`,
  // incomplete when `denied`, and leaves the numbers of its subfolders in
  // `scratch.sub_nodes`, in the order of `scratch.subfolders`; a subfolder
  // numbered NOT_ENTERED is left out of the walk.
  virtual void file_folder(std::uint32_t node, bool denied, FolderScratch& scratch) = 0;
  // Told, before any folder of a volume root is filed, which way its scan
  // goes: from the file table, or folder by folder and why.
  virtual void scan_way(const ScanWay&) {}
};

// The scan's summary tree: per folder its subfolders, its largest files and
// one group of the rest.
class TreeSink final : public FolderSink {
 public:
  TreeSink(SharedTree& shared, const ScanParams& params) : shared_(shared), params_(params) {}
  std::uint32_t root() override;
  void file_folder(std::uint32_t node, bool denied, FolderScratch& scratch) override;

 private:
  SharedTree& shared_;
  const ScanParams& params_;
};

// Files the entries gathered in `scratch` under the folder's `node`, in one
// step under the tree's write lock, and marks the folder listed (and denied
// when it is incomplete). The subfolders' nodes are left in
// `scratch.sub_nodes`, in the order of `scratch.subfolders`.
void file_folder(std::uint32_t node, bool denied, SharedTree& shared, const ScanParams& params,
                 FolderScratch& scratch);

// Reads the folder of `item` and hands its contents to `sink` under the
// item's node. Appends one work item per subfolder, in listing order, to
// `subfolders`. Never fails: a folder that cannot be listed is marked denied.
void read_folder(const WorkItem& item, FolderSink& sink, ScanProgress& progress, FolderScratch& scratch,
                 std::vector<WorkItem>& subfolders);

}  // namespace hsc
