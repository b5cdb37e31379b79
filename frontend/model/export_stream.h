// The input the export reader's parser takes: the decompressed bytes a piece
// at a time, metered as they pass so that a hostile file is refused at the
// first bound it passes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frontend/model/export_format.h"
#include "frontend/model/gzip.h"

namespace hsc::app {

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

}  // namespace hsc::app
