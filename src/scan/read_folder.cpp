/*
 * Turns the listing of one folder into entries for a sink and into work items for its subfolders.
 * Entries are gathered in the worker's scratch lists, the sink files them and numbers the
 * subfolders, and those numbers go into the queued items. When the sink is the summary tree, the
 * largest files get nodes and the rest are summed into one group. The lists are tied together by
 * position, and names are offsets into one shared string, so the scratch must be emptied before
 * each folder and filled in a single pass.
 */
#include "scan/read_folder.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace hsc {
namespace {

// Sizes above the signed maximum are clamped: 2^63 becomes 2^63 - 1 instead of turning negative.
std::int64_t as_size(std::uint64_t bytes) {
  constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(bytes > MAX ? MAX : bytes);
}

}  // namespace

FileChoice choose_files(std::vector<FolderScratch::File>& files, std::uint64_t small_threshold) {
  // The loop below keeps files only from the first 48 positions, so the 48 largest must be moved
  // there first. Neither part ends up sorted, and a shorter list is left as it stands.
  if (files.size() > MAX_FILES_PER_FOLDER) {
    std::nth_element(files.begin(), files.begin() + (MAX_FILES_PER_FOLDER - 1), files.end(),
                     [](const auto& a, const auto& b) { return a.size > b.size; });
  }
  FileChoice choice;
  // With a threshold of 32768 and sizes 10, 40000, 50000, the first file goes to the group and the
  // other two are swapped forward, giving 40000, 50000, 10: kept 2, group_count 1, group_total 10,
  // total 90010.
  for (std::size_t p = 0; p < files.size(); ++p) {
    std::uint64_t size = files[p].size;
    if (p < MAX_FILES_PER_FOLDER && size >= small_threshold) {
      // Kept files move to the front in the order they stand; the files
      // they pass were already counted.
      std::swap(files[choice.kept++], files[p]);
    } else {
      ++choice.group_count;
      choice.group_total += size;
    }
    choice.total += size;
  }
  return choice;
}

void FolderScratch::start() {
  native_names.clear();
  subfolders.clear();
  files.clear();
  sub_nodes.clear();
  sub_details.clear();
  file_details.clear();
  files_seen = bytes_seen = 0;
}

void FolderScratch::add(const platform::FolderEntry& entry) {
  // Offsets are stored rather than views, because appending later names may move the string's
  // buffer.
  std::size_t offset = native_names.size(), length = entry.name.size();
  native_names.append(entry.name);
  bool folder = entry.type == platform::EntryType::Folder;
  if (folder) {
    subfolders.push_back({platform::to_text(entry.name), offset, length, entry.size_on_disk, entry.device});
  } else if (entry.type == platform::EntryType::Mount) {
    // Another volume's root: shown, never counted.
    files.push_back({offset, length, 0, entry.type});
  } else {
    // Links land here too: their bytes are counted, but files_seen rises only for plain files.
    files.push_back({offset, length, entry.size_on_disk, entry.type});
    if (entry.type == platform::EntryType::File) ++files_seen;
  }
  // Each entry adds its details to the list that matches the one it joined above, mounts included,
  // which keeps the indexes equal.
  if (want_details) {
    (folder ? sub_details : file_details)
        .push_back({entry.length, entry.modified, entry.changed, entry.device, entry.file_id, entry.links});
  }
  if (entry.type != platform::EntryType::Mount) bytes_seen += entry.size_on_disk;
}

void file_folder(std::uint32_t node, bool denied, SharedTree& shared, const ScanParams& params,
                 FolderScratch& scratch) {
  // Names become text only for the files that get nodes.
  auto& files = scratch.files;
  const std::string& names = scratch.native_names;
  // This reorders `files` but not `file_details`, so their indexes no longer correspond
  // afterwards. The tree sink never asks for details.
  FileChoice choice = choose_files(files, params.small_threshold);
  for (std::size_t i = 0; i < choice.kept; ++i) {
    // start() does not clear kept_names, so slots from choice.kept onwards may still hold names
    // from an earlier folder.
    if (i == scratch.kept_names.size()) scratch.kept_names.emplace_back();
    scratch.kept_names[i] = platform::to_text(std::string_view(names).substr(files[i].name_offset, files[i].name_length));
  }
  // Covers the folder's direct entries only; what lies inside a subfolder is added when that
  // subfolder is filed itself.
  std::uint64_t total = choice.total;
  for (const auto& sub : scratch.subfolders) total += sub.size;

  // Choosing files and converting names is done before this point to keep the lock short. It is
  // then held until the flags are set, so a reader under the shared lock never sees a half-filed
  // folder.
  std::unique_lock lock(shared.lock);
  ScanTree& tree = shared.tree;
  for (const auto& sub : scratch.subfolders) {
    scratch.sub_nodes.push_back(tree.add_child(node, sub.text_name, EntryKind::Folder, as_size(sub.size), 0));
  }
  for (std::size_t i = 0; i < choice.kept; ++i) {
    tree.add_child(node, scratch.kept_names[i], EntryKind::File, as_size(files[i].size), 1);
  }
  if (choice.group_count != 0) {
    std::uint32_t group = tree.add_child(node, SMALL_GROUP_NAME, EntryKind::SmallFiles,
                                         as_size(choice.group_total), static_cast<std::uint32_t>(choice.group_count));
    tree.set_flags(group, FLAG_SMALL_GROUP);
  }
  // The count is that of all listed files: 60 files above the threshold give 48 nodes, a group of
  // 12 and a count of 60.
  tree.add_totals(node, as_size(total), static_cast<std::uint32_t>(choice.kept + choice.group_count));
  tree.set_flags(node, denied ? FLAG_LISTED | FLAG_DENIED : FLAG_LISTED);
}

std::uint32_t TreeSink::root() {
  std::shared_lock lock(shared_.lock);
  return shared_.tree.root();
}

void TreeSink::file_folder(std::uint32_t node, bool denied, FolderScratch& scratch) {
  hsc::file_folder(node, denied, shared_, params_, scratch);
}

void read_folder(const WorkItem& item, FolderSink& sink, ScanProgress& progress, FolderScratch& scratch,
                 std::vector<WorkItem>& subfolders) {
  // Must be set before the first add(), which decides by it whether to store details; start()
  // leaves it alone.
  scratch.want_details = sink.wants_details();
  scratch.reader.set_list_links(scratch.want_details);
  scratch.start();

  // The root may be given as a link; below it, a link that took a folder's
  // place since the listing is not followed.
  platform::NativePath& path = scratch.path;
  path = item.parent ? platform::join_path(item.parent->path, item.name) : item.name;
  platform::HeldFolderRef held;
  bool denied = static_cast<bool>(
      scratch.reader.open(path, !item.parent, item.device, item.parent ? item.parent->held : nullptr));
  if (!denied) {
    platform::FolderEntry entry;
    while (scratch.reader.next(entry)) scratch.add(entry);
    // What was read stays; a listing that broke off, or entries that could
    // not be examined, make the folder incomplete, and it shows as denied.
    if (scratch.reader.error()) denied = true;
    // The hold is taken before the reader is closed, and only when there are subfolders to be
    // opened through it.
    if (!scratch.subfolders.empty()) held = scratch.reader.hold();
    scratch.reader.close();
    // Relaxed order is enough for plain tallies; completeness of the tree is signalled by
    // `finished` instead.
    progress.files.fetch_add(scratch.files_seen, std::memory_order_relaxed);
    progress.bytes.fetch_add(scratch.bytes_seen, std::memory_order_relaxed);
  }

  // Also called when the folder could not be opened: the lists are then empty, and the node is
  // still marked.
  sink.file_folder(item.node, denied, scratch);

  if (scratch.subfolders.empty()) return;
  const std::string& names = scratch.native_names;
  // The path is copied because scratch.path is overwritten by the next folder. All subfolder items
  // share this object, so the held folder stays referenced until the last of them is gone.
  auto parent = std::make_shared<const ParentFolder>(ParentFolder{path, std::move(held)});
  for (std::size_t i = 0; i < scratch.subfolders.size(); ++i) {
    const auto& sub = scratch.subfolders[i];
    if (scratch.sub_nodes[i] == NOT_ENTERED) continue;
    subfolders.push_back({scratch.sub_nodes[i],
                          platform::NativePath(std::string_view(names).substr(sub.native_offset, sub.native_length)),
                          sub.device, parent});
  }
}

}  // namespace hsc
