/*
 * Assembles records in a fixed buffer and passes it to standard output when the next piece would
 * not fit. The appending methods make room first and then write at `used_`, which therefore stays
 * within CAPACITY. A flush can fall inside a record, so one write may end in the middle of a line.
 */
#include "agent/records.h"

#include <charconv>
#include <cstring>

#include "platform/platform.h"

namespace hsc {

RecordWriter::RecordWriter() : buffer_(std::make_unique_for_overwrite<char[]>(CAPACITY)) {}

RecordWriter::~RecordWriter() { flush(); }

void RecordWriter::flush() {
  if (used_ == 0) return;
  platform::write_stdout(std::string_view(buffer_.get(), used_));
  used_ = 0;
}

void RecordWriter::reserve(std::size_t bytes) {
  if (used_ + bytes > CAPACITY) flush();
}

RecordWriter& RecordWriter::begin(char letter) {
  reserve(1);
  buffer_[used_++] = letter;
  return *this;
}

void RecordWriter::field_separator() {
  reserve(1);
  buffer_[used_++] = '\t';
}

template <typename Integer>
void RecordWriter::decimal(Integer value) {
  field_separator();
  // Twenty characters hold the longest values, 18446744073709551615 and -9223372036854775808, so
  // the conversion always fits.
  reserve(20);
  auto result = std::to_chars(buffer_.get() + used_, buffer_.get() + CAPACITY, value);
  used_ = static_cast<std::size_t>(result.ptr - buffer_.get());
}

RecordWriter& RecordWriter::number(std::uint64_t value) {
  decimal(value);
  return *this;
}

RecordWriter& RecordWriter::signed_number(std::int64_t value) {
  decimal(value);
  return *this;
}

RecordWriter& RecordWriter::letter(char value) {
  field_separator();
  reserve(1);
  buffer_[used_++] = value;
  return *this;
}

RecordWriter& RecordWriter::raw(std::string_view value) {
  field_separator();
  while (!value.empty()) {
    // Flushes only a full buffer, so `n` is at least 1 and the loop advances. With 10 bytes free,
    // a value of 25 goes in as 10, then 15 after a flush.
    reserve(1);
    std::size_t n = std::min(value.size(), CAPACITY - used_);
    std::memcpy(buffer_.get() + used_, value.data(), n);
    used_ += n;
    value.remove_prefix(n);
  }
  return *this;
}

void RecordWriter::records(std::string_view lines) {
  while (!lines.empty()) {
    reserve(1);
    std::size_t n = std::min(lines.size(), CAPACITY - used_);
    std::memcpy(buffer_.get() + used_, lines.data(), n);
    used_ += n;
    lines.remove_prefix(n);
  }
}

RecordWriter& RecordWriter::text(std::string_view value) {
  field_separator();
  for (char c : value) {
    // Room for an escaped pair, the most one character can become.
    reserve(2);
    if (c == '\\' || c == '\t' || c == '\n') {
      buffer_[used_++] = '\\';
      buffer_[used_++] = c == '\\' ? '\\' : c == '\t' ? 't' : 'n';
    } else {
      buffer_[used_++] = c;
    }
  }
  return *this;
}

void RecordWriter::end() {
  reserve(1);
  buffer_[used_++] = '\n';
}

}  // namespace hsc
