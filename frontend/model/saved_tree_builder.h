// The export reader's handler of the parser's events: it builds the held
// tree as they come, checking every size, count, depth and name before it
// is held.
#pragma once

#include <rapidjson/rapidjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/model/export_format.h"
#include "frontend/model/export_stream.h"
#include "frontend/model/held_tree.h"

namespace hsc::app {

constexpr std::uint64_t MAX_TIMESTAMP = 253402300799;

// Builds the HeldTree from the parser's events; a handler method that gives
// false ends the parse, with `error_` saying why.
class SavedTreeBuilder {
 public:
  // `input_size`: the bytes read, which bound how many entries are worth
  // making room for at once.
  SavedTreeBuilder(bool facts_only, ChunkStream& stream, std::size_t input_size)
      : facts_only_(facts_only), stream_(stream), input_size_(input_size) {}

  bool Null() { return scalar(); }
  bool Bool(bool b) {
    if (skip_ == 0 && state_ == State::Meta && meta_key_text_ == "hsc_every_file") every_file_ = b;
    if (!in_entry()) return scalar();
    if (key_ == Field::ReadError) entry_.read_error = b;
    if (key_ == Field::NotReg) entry_.notreg = b;
    if (key_ == Field::Hlnkc) entry_.hlnkc = b;
    key_ = Field::Other;
    return true;
  }
  bool Int(int v) { return v < 0 ? number_negative() : Uint64(static_cast<std::uint64_t>(v)); }
  bool Int64(std::int64_t v) { return v < 0 ? number_negative() : Uint64(static_cast<std::uint64_t>(v)); }
  bool Uint(unsigned v) { return Uint64(v); }
  bool Uint64(std::uint64_t v);
  bool Double(double v) {
    if (skip_ > 0) return true;
    if (state_ == State::Meta) {
      key_ = Field::Other;
      return true;
    }
    if (in_entry() && key_ == Field::Mtime) {
      // Some tools write times with a fraction; a time out of all range is
      // no time.
      entry_.mtime = v >= 0 && v <= static_cast<double>(MAX_TIMESTAMP) ? static_cast<std::int64_t>(v) : 0;
      key_ = Field::Other;
      return true;
    }
    if (in_entry() && key_ == Field::Other) return true;
    return fail("a number that is no whole number of bytes");
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return fail("an unexpected number"); }
  bool String(const char* s, rapidjson::SizeType n, bool);
  bool StartObject();
  bool Key(const char* s, rapidjson::SizeType n, bool);
  bool EndObject(rapidjson::SizeType);
  bool StartArray();
  bool EndArray(rapidjson::SizeType);

  const std::string& error() const { return error_; }
  bool complete() const { return state_ == State::Done; }
  bool facts_done() const { return facts_complete_; }
  // True when a string that begins now is an entry's name.
  bool name_expected() const { return in_entry() && key_ == Field::Name; }
  std::size_t entries() const { return tree_.nodes_.size(); }
  ScanFacts& facts() { return facts_; }
  // The tree, each file counted once and the folders summed; nothing,
  // with the reason, when the sums pass what a disk holds.
  std::optional<HeldTree> take_tree() {
    tree_.grouped_ = tree_.grouped_ || (facts_.ours && !every_file_);
    hold_other_devices();
    if (!tree_.count_once_and_sum(parent_, devices_, EXPORT_MAX_SIZE)) {
      fail("a folder's size is larger than any disk, or its file count past all reason");
      return std::nullopt;
    }
    parent_ = {};
    devices_ = {};
    tree_.nodes_.shrink_to_fit();
    tree_.arena_.shrink_to_fit();
    return std::move(tree_);
  }
  // Files on other devices than the root's (an export that went into other
  // volumes) keep who they are in the one device the tree holds: each
  // (device, file id) of theirs gets an id of its own that no file of the
  // root's device has, so that the tree written out and read back counts
  // the same files once.
  void hold_other_devices();
  // A file this program wrote before every file had an entry of its own.
  bool grouped_by_metadata() const { return facts_.ours && !every_file_; }

 private:
  enum class State { Start, Major, Minor, MetaStart, Meta, RootStart, FolderInfo, Items, AfterRoot, Done };
  enum class Field { Other, Name, Asize, Dsize, Dev, Mtime, Ino, Nlink, Hlnkc, ReadError, NotReg, Excluded, Kind, Files };

  struct Pending {
    std::string name;
    bool has_name = false;
    std::uint64_t asize = 0, dsize = 0, ino = 0, nlink = 1, dev = 0;
    std::int64_t mtime = 0;
    bool has_dev = false, hlnkc = false;
    bool read_error = false, notreg = false;
    std::string excluded, kind;
    std::uint64_t files = 0;
    bool has_files = false;
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool number_negative() {
    if (skip_ > 0) return true;
    // A time before 1970 is taken for no time.
    if (state_ == State::Meta || (in_entry() && (key_ == Field::Other || key_ == Field::Mtime))) {
      key_ = Field::Other;
      return true;
    }
    return fail("a negative size or count");
  }
  bool in_entry() const { return skip_ == 0 && in_object_; }
  // A value where none of ours belongs: the metadata's and entries' other
  // keys are passed over, anything else is a damaged document.
  bool scalar() {
    if (skip_ > 0) return true;
    if (state_ == State::Meta || in_entry()) {
      key_ = Field::Other;
      return true;
    }
    return fail("an unexpected value");
  }
  bool start_nested() {
    if (skip_ > 0 || state_ == State::Meta || in_entry()) {
      if (++skip_ > EXPORT_MAX_DEPTH) return fail("it nests deeper than any folder tree");
      return true;
    }
    return false;
  }
  bool commit_entry();
  bool close_folder();

  bool facts_only_;
  ChunkStream& stream_;
  std::size_t input_size_;
  State state_ = State::Start;
  bool in_object_ = false;       // inside an entry's object
  std::size_t skip_ = 0;         // depth inside a value that is passed over
  Field key_ = Field::Other;
  std::string meta_key_text_;
  bool entry_is_folder_ = false;
  Pending entry_;
  HeldTree tree_;
  std::vector<std::uint32_t> open_;  // the folders on the way down
  std::vector<std::uint64_t> open_devices_;  // their devices
  std::vector<std::uint32_t> parent_;        // each node's folder
  std::vector<std::uint64_t> devices_;       // each node's device, once one differs from the root's
  bool every_file_ = false;
  ScanFacts facts_;
  bool facts_complete_ = false;
  std::string error_;
};

}  // namespace hsc::app
