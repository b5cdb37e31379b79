// Request lines of a stream: read in large pieces, split at line feeds, with
// a bound on the length of one line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace hsc {

// Longer lines are refused whole: far above the longest path a walk lists,
// escaped, and still small enough that a stream without line feeds cannot
// fill the memory.
inline constexpr std::size_t MAX_LINE_BYTES = 1 << 20;

class LineReader {
 public:
  // Fills a buffer, giving the bytes read (0 at the end of the stream).
  using Source = std::function<std::error_code(char* buffer, std::size_t size, std::size_t& got)>;

  enum class Status {
    Line,     // `line` holds the next line without its LF
    TooLong,  // a line over MAX_LINE_BYTES, skipped up to its LF
    End,      // nothing left: the end of the stream, or a read that failed
  };

  explicit LineReader(Source source, std::size_t max_line = MAX_LINE_BYTES)
      : source_(std::move(source)), max_line_(max_line) {}

  // The next line, valid until the next call. The last line may lack its LF;
  // one cut short by a failed read is dropped.
  Status next(std::string_view& line);

 private:
  // Reads once more, after moving the unread bytes to the front. False at
  // the end of the stream or on an error.
  bool fill();

  Source source_;
  std::size_t max_line_;
  std::string buffer_;
  std::size_t start_ = 0;    // first byte not yet handed out
  std::size_t scanned_ = 0;  // bytes from `start_` known to hold no LF
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace hsc
