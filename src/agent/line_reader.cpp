/*
 * Cuts a byte stream into lines held in one buffer. `next` looks for an LF and calls `fill` for
 * more bytes until it finds one or the source ends; an end or error is remembered, so the source
 * is not read again.
 */
#include "agent/line_reader.h"

namespace hsc {
namespace {

constexpr std::size_t READ_BYTES = 64 * 1024;

}  // namespace

bool LineReader::fill() {
  if (ended_) return false;
  if (start_ != 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + READ_BYTES);
  std::size_t got = 0;
  std::error_code error = source_(buffer_.data() + old_size, READ_BYTES, got);
  buffer_.resize(old_size + (error ? 0 : got));
  if (error || got == 0) {
    ended_ = true;
    failed_ = static_cast<bool>(error);
    return false;
  }
  return true;
}

LineReader::Status LineReader::next(std::string_view& line) {
  bool skipping = false;
  for (;;) {
    // Starts past the bytes already searched, so a line arriving in many pieces is not searched
    // from its beginning each time.
    std::size_t lf = buffer_.find('\n', start_ + scanned_);
    if (lf != std::string::npos) {
      std::size_t begin = start_;
      start_ = lf + 1;
      scanned_ = 0;
      // `skipping` matters here because the remaining tail may be short. With a limit of 10, ten
      // bytes before the LF pass and eleven do not.
      if (skipping || lf - begin > max_line_) return Status::TooLong;
      line = std::string_view(buffer_).substr(begin, lf - begin);
      return Status::Line;
    }
    scanned_ = buffer_.size() - start_;
    if (scanned_ > max_line_) {
      // Nothing of an over-long line is kept while its LF is looked for.
      skipping = true;
      start_ = buffer_.size();
      scanned_ = 0;
    }
    if (!fill()) {
      std::size_t rest = buffer_.size() - start_;
      start_ = buffer_.size();
      scanned_ = 0;
      // A line cut short by a failed read is not what was sent.
      if (failed_) return Status::End;
      if (skipping) return Status::TooLong;
      if (rest == 0) return Status::End;
      if (rest > max_line_) return Status::TooLong;
      line = std::string_view(buffer_).substr(buffer_.size() - rest);
      return Status::Line;
    }
  }
}

}  // namespace hsc
