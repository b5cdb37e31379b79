// The reader half of the export format: RapidJSON's SAX reader, iterative so
// that no depth of the document can exhaust the call stack, over the
// decompressed bytes a piece at a time. The tree is built as the events
// come, with a folder's total made when its array closes. A file is hostile
// until proven sound: every size, count, depth and name is checked before
// it is held.
#include "frontend/model/export_format.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "common/text.h"
#include "frontend/model/gzip.h"

namespace hsc::app {
namespace {

// RapidJSON's input stream over the pieces a ChunkReader gives. The end of
// the input reads as NUL, which the parser takes for the end.
//
// The stream also holds the bounds that keep a hostile file small: the
// parser gathers a whole string before it hands it on, so a string's length
// is counted here as its bytes pass, and the text the entries have not
// accounted for is metered here too. Past a bound the input ends at once,
// with `stop()` saying which, however much more the file would expand to.
class ChunkStream {
 public:
  using Ch = char;
  enum class Stop { None, LongText, NoEntry, TooMuchText };

  explicit ChunkStream(ChunkReader& reader) : reader_(reader) {}

  Ch Peek() {
    if (at_ == end_ && !fill()) return '\0';
    return *at_;
  }
  Ch Take() {
    if (at_ == end_ && !fill()) return '\0';
    Ch c = *at_++;
    ++taken_;
    if (in_text_) {
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') in_text_ = false;
      if (in_text_ && ++text_length_ > EXPORT_MAX_TEXT) halt(Stop::LongText);
    } else if (c == '"') {
      in_text_ = true;
      text_length_ = 0;
      text_start_ = taken_ - 1;
      text_is_value_ = last_mark_ == ':';
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      last_mark_ = c;
    }
    if (taken_ > limit_) halt(taken_ - last_entry_ > EXPORT_MAX_GAP ? Stop::NoEntry : Stop::TooMuchText);
    return c;
  }
  std::size_t Tell() const { return taken_; }

  // Only for parsing in place, which is not done.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  // Called as each entry is taken, `entries` being how many so far: the
  // text may run EXPORT_MAX_GAP bytes past it, and EXPORT_TEXT_PER_ENTRY
  // bytes an entry on the whole.
  void entry_read(std::uint64_t entries) {
    last_entry_ = taken_;
    limit_ = std::min<std::uint64_t>(taken_ + EXPORT_MAX_GAP, EXPORT_MAX_GAP + entries * EXPORT_TEXT_PER_ENTRY);
  }

  Stop stop() const { return stop_; }
  // True when the input ended at a NUL byte of its own, not at its end.
  bool at_nul() const { return stop_ == Stop::None && at_ != end_ && *at_ == '\0'; }
  // Where the string that was too long begins, and whether it is a value
  // (after a colon) rather than a key or an element of an array.
  std::size_t text_start() const { return text_start_; }
  bool text_is_value() const { return text_is_value_; }
  std::size_t last_entry() const { return last_entry_; }

 private:
  bool fill() {
    if (stop_ != Stop::None) return false;
    std::string_view piece = reader_.next();
    at_ = piece.data();
    end_ = piece.data() + piece.size();
    return !piece.empty();
  }
  void halt(Stop why) {
    if (stop_ == Stop::None) stop_ = why;
    at_ = end_;
  }

  ChunkReader& reader_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  std::size_t taken_ = 0;
  Stop stop_ = Stop::None;
  bool in_text_ = false, escaped_ = false, text_is_value_ = false;
  char last_mark_ = 0;
  std::size_t text_length_ = 0, text_start_ = 0;
  std::size_t last_entry_ = 0;
  std::uint64_t limit_ = EXPORT_MAX_GAP;
};

constexpr std::uint64_t MAX_TIMESTAMP = 253402300799;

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

}  // namespace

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
  // A file this program wrote before every file had an entry of its own.
  bool grouped_by_metadata() const { return facts_.ours && !every_file_; }

 private:
  enum class State { Start, Major, Minor, MetaStart, Meta, RootStart, FolderInfo, Items, AfterRoot, Done };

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

bool SavedTreeBuilder::Uint64(std::uint64_t v) {
  if (skip_ > 0) return true;
  switch (state_) {
    case State::Major:
      if (v != EXPORT_MAJOR) return fail("it is of another format version (" + std::to_string(v) + ")");
      state_ = State::Minor;
      return true;
    case State::Minor:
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
    entry_.has_dev = true;
  } else if (key_ == Field::Files) {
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
      entry_.name.replace(at, 1, "\xEF\xBF\xBD");
    }
    entry_.has_name = true;
  } else if (key_ == Field::Excluded) {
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
    entry_is_folder_ = state_ == State::FolderInfo;
    entry_ = Pending{};
    in_object_ = true;
    key_ = Field::Other;
    return true;
  }
  return fail("an object where none belongs");
}

bool SavedTreeBuilder::EndObject(rapidjson::SizeType) {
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
    if (open_.empty()) state_ = State::AfterRoot;
    return true;
  }
  if (state_ == State::AfterRoot) {
    state_ = State::Done;
    return true;
  }
  return fail(state_ == State::FolderInfo ? "a folder without its own entry" : "the document is cut short");
}

bool SavedTreeBuilder::commit_entry() {
  if (!entry_.has_name) return fail("an entry without a name");
  if (tree_.nodes_.size() >= EXPORT_MAX_NODES) return fail("it holds more entries than can be held");
  if (tree_.arena_.size() + entry_.name.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail("its names are too long to hold");
  }
  NodeKind kind = entry_is_folder_ ? NodeKind::Dir : NodeKind::File;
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
  if (devices_.empty() && device != tree_.device_) devices_.assign(tree_.nodes_.size(), tree_.device_);
  if (!devices_.empty()) devices_.push_back(device);
  parent_.push_back(open_.empty() ? 0 : open_.back());
  tree_.arena_.append(entry_.name);
  tree_.nodes_.push_back(node);
  if (entry_is_folder_) {
    open_.push_back(index);
    open_devices_.push_back(device);
  }
  stream_.entry_read(tree_.nodes_.size());
  return true;
}

bool SavedTreeBuilder::close_folder() {
  // Its end and sums are made once the whole tree is read.
  open_.pop_back();
  open_devices_.pop_back();
  return true;
}

namespace {

// Why the stream stopped before the end, or nothing when it did not.
std::string bound_passed(const ChunkStream& stream, const SavedTreeBuilder& builder) {
  std::string text_limit = std::to_string(EXPORT_MAX_TEXT / 1024) + " KiB as written";
  std::string from = std::to_string(stream.text_start());
  switch (stream.stop()) {
    case ChunkStream::Stop::None:
      if (!stream.at_nul()) return {};
      return "it holds a NUL byte, which no JSON text does (at byte " + std::to_string(stream.Tell()) + ")";
    case ChunkStream::Stop::LongText:
      if (stream.text_is_value() && builder.name_expected()) {
        return "an entry's name is longer than any file system allows (over " + text_limit + ", from byte " + from +
               ")";
      }
      return std::string(stream.text_is_value() ? "a value" : "a key") + " is longer than " + text_limit +
             " (from byte " + from + ")";
    case ChunkStream::Stop::NoEntry:
      return "it runs on for over " + std::to_string(EXPORT_MAX_GAP >> 20) + " MiB without an entry (from byte " +
             std::to_string(stream.last_entry()) + ")";
    case ChunkStream::Stop::TooMuchText:
      return "it holds far more text than its " + std::to_string(builder.entries()) + " entries need (past byte " +
             std::to_string(stream.Tell()) + ")";
  }
  return {};
}

bool parse(SavedTreeBuilder& builder, ChunkReader& chunks, ChunkStream& stream, std::string& error) {
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder);
  if (builder.facts_done()) return true;
  // A bound passed, or a NUL byte, ends the input early, which the parser
  // then takes for a document cut short.
  std::string passed = result.IsError() ? bound_passed(stream, builder) : std::string();
  if (!passed.empty()) {
    error = std::move(passed);
  } else if (!chunks.error().empty()) {
    error = chunks.error();
  } else if (!builder.error().empty()) {
    error = builder.error();
  } else if (result.IsError()) {
    error = result.Code() == rapidjson::kParseErrorDocumentEmpty ? "it is empty"
            : std::string("it is not JSON of the format: ") + rapidjson::GetParseError_En(result.Code()) +
                  " (at byte " + std::to_string(result.Offset()) + ")";
  } else if (!builder.complete()) {
    error = "the document is cut short";
  }
  return error.empty();
}

}  // namespace

std::optional<LoadedScan> read_export(std::string_view bytes, std::string& error) {
  try {
    ChunkReader chunks(bytes);
    ChunkStream stream(chunks);
    SavedTreeBuilder builder(false, stream, bytes.size());
    if (!parse(builder, chunks, stream, error)) return std::nullopt;
    std::optional<HeldTree> tree = builder.take_tree();
    if (!tree) {
      error = builder.error();
      return std::nullopt;
    }
    LoadedScan scan;
    scan.tree = std::move(*tree);
    scan.facts = std::move(builder.facts());
    scan.facts.grouped = scan.tree.grouped();
    scan.facts.size = scan.tree.node(0).size;
    scan.facts.files = scan.tree.node(0).files;
    scan.facts.nodes = scan.tree.count();
    return scan;
  } catch (const std::bad_alloc&) {
    error = "it is too large to hold in memory";
    return std::nullopt;
  }
}

std::optional<ScanFacts> read_export_facts(std::string_view bytes, std::string& error) {
  try {
    ChunkReader chunks(bytes);
    ChunkStream stream(chunks);
    SavedTreeBuilder builder(true, stream, bytes.size());
    rapidjson::Reader reader;
    reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder);
    if (builder.facts_done()) {
      ScanFacts facts = std::move(builder.facts());
      facts.grouped = builder.grouped_by_metadata();
      return facts;
    }
    // A beginning cut short is expected here: the facts come first.
    error = bound_passed(stream, builder);
    if (error.empty()) error = builder.error();
    if (error.empty() && chunks.error() != "its compressed data ends early") error = chunks.error();
    if (error.empty()) error = "it is not an export of a scan";
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    error = "it is too large to hold in memory";
    return std::nullopt;
  }
}

}  // namespace hsc::app
