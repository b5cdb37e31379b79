// The agent's record format: one type letter, then each field after one TAB,
// then LF. Text fields are escaped so they never hold TAB or LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/record_fields.h"

namespace hsc {

// A 1 MiB buffer in front of standard output. Records are appended whole;
// the buffer is passed on when it fills and on `flush`. Write errors are
// ignored: a front end that went away must not stop the work.
class RecordWriter {
 public:
  static constexpr std::size_t CAPACITY = 1 << 20;

  RecordWriter();
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Starts a record: its letter.
  RecordWriter& begin(char letter);
  RecordWriter& number(std::uint64_t value);
  RecordWriter& signed_number(std::int64_t value);
  RecordWriter& letter(char value);
  RecordWriter& text(std::string_view value);  // escaped
  RecordWriter& raw(std::string_view value);   // a field that needs no escaping
  void end();                                  // the record's LF
  // Whole records, made elsewhere, each ending with its LF.
  void records(std::string_view lines);

  // Passes everything buffered on to standard output.
  void flush();

 private:
  void reserve(std::size_t bytes);
  void field_separator();
  template <typename Integer>
  void decimal(Integer value);

  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace hsc
