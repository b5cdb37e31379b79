/*
 * Turns the parser's events for an exported scan into a tree, as a state machine. The document is
 * an array of two version numbers, a metadata object and the root folder; a folder is an array
 * that opens with its own object, and a bare object after that is a file. Key notes which field
 * comes next, the value handlers fill `entry_`, and EndObject commits it as a node. Nodes thus
 * arrive depth first, with `open_` holding the folders around the current place. take_tree then
 * does the summing, which needs the whole tree.
 */
#include "frontend/model/saved_tree_builder.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/text.h"

namespace hsc::app {

// The parser's other whole-number events end up here too, once their sign is checked. Inside an
// entry, `key_` picks the field and is then reset, so a value cannot land in the field before it.
bool SavedTreeBuilder::Uint64(std::uint64_t v) {
  if (skip_ > 0) return true;
  switch (state_) {
    case State::Major:
      if (v != EXPORT_MAJOR) return fail("it is of another format version (" + std::to_string(v) + ")");
      state_ = State::Minor;
      return true;
    case State::Minor:
      // Any minor version is accepted; only the major one must match.
      state_ = State::MetaStart;
      return true;
    case State::Meta:
      // A time past the year 9999 is no time a scan was made.
      if (meta_key_text_ == "timestamp") facts_.time = v <= MAX_TIMESTAMP ? static_cast<std::int64_t>(v) : 0;
      if (meta_key_text_ == "hsc_size") facts_.size = v;
      if (meta_key_text_ == "hsc_files") facts_.files = v;
      if (meta_key_text_ == "hsc_nodes") facts_.nodes = v;
      meta_key_text_.clear();
      return true;
    default: break;
  }
  if (!in_entry()) return fail("an unexpected number");
  if (key_ == Field::Dsize || key_ == Field::Asize) {
    // This is the same limit take_tree gives the summing pass, whose subtraction from the limit
    // relies on no single size exceeding it.
    if (v > EXPORT_MAX_SIZE) return fail("an entry's size is larger than any disk");
    (key_ == Field::Dsize ? entry_.dsize : entry_.asize) = v;
  } else if (key_ == Field::Mtime) {
    entry_.mtime = v <= MAX_TIMESTAMP ? static_cast<std::int64_t>(v) : 0;
  } else if (key_ == Field::Ino) {
    entry_.ino = v;
  } else if (key_ == Field::Nlink) {
    entry_.nlink = v;
  } else if (key_ == Field::Dev) {
    entry_.dev = v;
    // Tells a device given as 0 from one not given, which is taken from the folder.
    entry_.has_dev = true;
  } else if (key_ == Field::Files) {
    // Node::files has 32 bits, and commit_entry narrows the count to fit.
    if (v > std::numeric_limits<std::uint32_t>::max()) return fail("an entry's file count is past all reason");
    entry_.files = v;
    entry_.has_files = true;
  }
  key_ = Field::Other;
  return true;
}

bool SavedTreeBuilder::String(const char* s, rapidjson::SizeType n, bool) {
  if (skip_ > 0) return true;
  if (state_ == State::Meta) {
    std::string_view value(s, n);
    // The name goes in front and the version at the back, so "tool 1.2" results whichever key
    // comes first. Each is cut at 64 bytes.
    if (meta_key_text_ == "progname") facts_.made_by.insert(0, std::string(value.substr(0, 64)) + " ");
    if (meta_key_text_ == "progver") facts_.made_by.append(value.substr(0, 64));
    if (meta_key_text_ == "progname" && value == "hoardscanner") facts_.ours = true;
    meta_key_text_.clear();
    return true;
  }
  if (!in_entry()) return fail("an unexpected text");
  if (key_ == Field::Name) {
    if (n > EXPORT_MAX_NAME) {
      return fail("an entry's name is longer than any file system allows (over " +
                  std::to_string(EXPORT_MAX_NAME / 1024) + " KiB)");
    }
    std::string_view raw(s, n);
    entry_.name = is_valid_utf8(raw) ? std::string(raw) : lossy_utf8(raw);
    // No system takes a NUL in a name; it is shown as what it is, a
    // character that cannot be.
    for (std::size_t at = entry_.name.find('\0'); at != std::string::npos; at = entry_.name.find('\0', at)) {
      // One byte becomes three. The search resumes at the same place, which no longer holds a NUL,
      // so it moves on.
      entry_.name.replace(at, 1, "\xEF\xBF\xBD");
    }
    entry_.has_name = true;
  } else if (key_ == Field::Excluded) {
    // The words compared in commit_entry are shorter than 16 bytes, so cutting a longer text
    // cannot make it match one.
    entry_.excluded.assign(s, std::min<std::size_t>(n, 16));
  } else if (key_ == Field::Kind) {
    entry_.kind.assign(s, std::min<std::size_t>(n, 16));
  }
  key_ = Field::Other;
  return true;
}

bool SavedTreeBuilder::Key(const char* s, rapidjson::SizeType n, bool) {
  if (skip_ > 0) return true;
  std::string_view k(s, n);
  if (state_ == State::Meta) {
    meta_key_text_.assign(k.substr(0, 32));
    return true;
  }
  // An unknown key becomes Other, and its plain value is then dropped without an error.
  key_ = k == "name" ? Field::Name
         : k == "asize" ? Field::Asize
         : k == "dsize" ? Field::Dsize
         : k == "dev" ? Field::Dev
         : k == "mtime" ? Field::Mtime
         : k == "ino" ? Field::Ino
         : k == "nlink" ? Field::Nlink
         : k == "hlnkc" ? Field::Hlnkc
         : k == "read_error" ? Field::ReadError
         : k == "notreg" ? Field::NotReg
         : k == "excluded" ? Field::Excluded
         : k == "hsc_kind" ? Field::Kind
         : k == "hsc_files" ? Field::Files
                            : Field::Other;
  return true;
}

bool SavedTreeBuilder::StartObject() {
  if (start_nested()) return error_.empty();
  if (state_ == State::MetaStart) {
    state_ = State::Meta;
    return true;
  }
  if (state_ == State::FolderInfo || state_ == State::Items) {
    // The state tells the two apart: the first object in a folder's array describes the folder
    // itself, a later one a file.
    entry_is_folder_ = state_ == State::FolderInfo;
    // Starts from defaults, so nothing carries over from the entry before; a missing link count
    // reads as 1.
    entry_ = Pending{};
    in_object_ = true;
    key_ = Field::Other;
    return true;
  }
  return fail("an object where none belongs");
}

bool SavedTreeBuilder::EndObject(rapidjson::SizeType) {
  // Closes a level inside a passed-over value; the entry around it goes on once `skip_` is back to
  // 0.
  if (skip_ > 0) {
    --skip_;
    return true;
  }
  in_object_ = false;
  if (state_ == State::Meta) {
    state_ = State::RootStart;
    return true;
  }
  if (!commit_entry()) return false;
  state_ = State::Items;
  // One node means the root was just committed. The parse stops with `error_` still empty, and
  // facts_done() tells this stop from a failure.
  if (facts_only_ && tree_.count() == 1) {
    facts_complete_ = true;
    return false;  // stops the parse: the rest is not needed
  }
  return true;
}

bool SavedTreeBuilder::StartArray() {
  if (start_nested()) return error_.empty();
  switch (state_) {
    case State::Start: state_ = State::Major; return true;
    case State::RootStart:
    case State::Items:
      if (open_.size() >= EXPORT_MAX_DEPTH) return fail("it nests deeper than any folder tree");
      // An array among a folder's items is a subfolder, and its own object must come next.
      state_ = State::FolderInfo;
      return true;
    default: return fail("an array where none belongs");
  }
}

bool SavedTreeBuilder::EndArray(rapidjson::SizeType) {
  if (skip_ > 0) {
    --skip_;
    return true;
  }
  if (state_ == State::Items && !open_.empty()) {
    if (!close_folder()) return false;
    // With the root closed, only the bracket of the outer array may follow; it leads to Done,
    // which complete() asks for.
    if (open_.empty()) state_ = State::AfterRoot;
    return true;
  }
  if (state_ == State::AfterRoot) {
    state_ = State::Done;
    return true;
  }
  return fail(state_ == State::FolderInfo ? "a folder without its own entry" : "the document is cut short");
}

// Checks the finished entry, then appends it to the nodes, the names and `parent_`, and to
// `devices_` once that is in use. These must grow together, since they share the node's index.
bool SavedTreeBuilder::commit_entry() {
  if (!entry_.has_name) return fail("an entry without a name");
  if (tree_.nodes_.size() >= EXPORT_MAX_NODES) return fail("it holds more entries than can be held");
  if (tree_.arena_.size() + entry_.name.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail("its names are too long to hold");
  }
  NodeKind kind = entry_is_folder_ ? NodeKind::Dir : NodeKind::File;
  // An explicit kind wins. The `notreg` and `excluded` marks count only without one: a file marked
  // "pattern" becomes Excluded, while a folder marked so stays a Dir.
  std::string_view k = entry_.kind;
  if (k == "small_files") kind = NodeKind::SmallFiles;
  else if (k == "hidden") kind = NodeKind::Hidden;
  else if (k == "link") kind = NodeKind::Link;
  else if (k == "mount") kind = NodeKind::Mount;
  else if (k == "excluded") kind = NodeKind::Excluded;
  else if (k == "dir") kind = NodeKind::Dir;
  else if (k.empty() && !entry_is_folder_ && entry_.notreg) kind = NodeKind::Link;
  else if (k.empty() && (entry_.excluded == "othfs" || entry_.excluded == "kernfs")) kind = NodeKind::Mount;
  else if (k.empty() && !entry_is_folder_ && entry_.excluded == "pattern") kind = NodeKind::Excluded;
  // A link, another volume's root or what was left out is shown, not
  // counted as a file.
  std::uint64_t files = entry_.has_files ? entry_.files : !entry_is_folder_ && kind == NodeKind::File ? 1 : 0;
  std::uint8_t flags = 0;
  if (kind == NodeKind::Dir && entry_.read_error) flags = NODE_DENIED;
  auto index = static_cast<std::uint32_t>(tree_.nodes_.size());
  HeldTree::Node node{};
  node.size = entry_.dsize;
  node.apparent = entry_.asize;
  node.file_id = entry_.ino;
  node.modified = entry_.mtime;
  node.files = static_cast<std::uint32_t>(files);
  node.name = static_cast<std::uint32_t>(tree_.arena_.size());
  node.end = index + 1;
  // Tools that wrote no link count marked a file of several names all the same.
  node.links = static_cast<std::uint16_t>(std::min<std::uint64_t>(entry_.hlnkc ? std::max<std::uint64_t>(entry_.nlink, 2)
                                                                               : entry_.nlink,
                                                                   0xFFFF));
  node.kind = kind;
  node.flags = flags;
  if (kind == NodeKind::SmallFiles) tree_.grouped_ = true;
  // An entry's device is its folder's unless it says otherwise.
  std::uint64_t device = entry_.has_dev || open_devices_.empty() ? entry_.dev : open_devices_.back();
  if (tree_.nodes_.empty()) {
    if (!entry_is_folder_) return fail("the root is not a folder");
    facts_.folder = entry_.name;
    tree_.device_ = device;
    if (!facts_only_ && facts_.nodes > 0) {
      // A hint from the file itself: used to size the arrays, never trusted
      // further than a sane bound, nor past an entry for each byte read.
      auto hint = static_cast<std::size_t>(std::min<std::uint64_t>({facts_.nodes, 1u << 24, input_size_}));
      tree_.nodes_.reserve(hint);
      parent_.reserve(hint);
    }
  }
  // The list is made only when a first node differs, and is filled in for those before it. If that
  // is node 3, three copies of the root's device go in and the next line adds the fourth. An empty
  // list means one device throughout.
  if (devices_.empty() && device != tree_.device_) devices_.assign(tree_.nodes_.size(), tree_.device_);
  if (!devices_.empty()) devices_.push_back(device);
  parent_.push_back(open_.empty() ? 0 : open_.back());
  tree_.arena_.append(entry_.name);
  tree_.nodes_.push_back(node);
  // Done after `parent_` is filled, so that a folder does not become its own parent.
  if (entry_is_folder_) {
    open_.push_back(index);
    open_devices_.push_back(device);
  }
  stream_.entry_read(tree_.nodes_.size());
  return true;
}

// Needs `devices_`, so take_tree calls it before emptying that list.
void SavedTreeBuilder::hold_other_devices() {
  if (devices_.empty()) return;
  constexpr std::uint64_t FIRST = std::uint64_t{1} << 63;  // past what a volume numbers
  std::unordered_set<std::uint64_t> taken;
  for (std::size_t i = 0; i < tree_.nodes_.size(); ++i) {
    // Ids of the root's device that already lie in the range handed out below; those are stepped
    // over.
    if (devices_[i] == tree_.device_ && tree_.nodes_[i].file_id >= FIRST) taken.insert(tree_.nodes_[i].file_id);
  }
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> ids;
  std::uint64_t next = FIRST;
  for (std::size_t i = 0; i < tree_.nodes_.size(); ++i) {
    HeldTree::Node& n = tree_.nodes_[i];
    if (devices_[i] == tree_.device_ || n.file_id == 0) continue;
    // The same pair gets the same new id, so further names of one file still match. File 12 on
    // device 7 gets 2^63 under each of its names, and file 12 on device 8 gets 2^63 + 1, if
    // neither is taken.
    auto [at, added] = ids.try_emplace({devices_[i], n.file_id}, 0);
    if (added) {
      while (taken.contains(next)) ++next;
      at->second = next++;
    }
    n.file_id = at->second;
  }
}

bool SavedTreeBuilder::close_folder() {
  // Its end and sums are made once the whole tree is read.
  open_.pop_back();
  // Both stacks are pushed together in commit_entry and must shrink together, or later entries
  // would inherit the wrong folder's device. EndArray makes sure that a folder is open.
  open_devices_.pop_back();
  return true;
}

}  // namespace hsc::app
