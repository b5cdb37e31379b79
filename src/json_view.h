// The JSON form of a view: one pretty-printed object per node, two spaces of
// indentation per level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tree/view.h"

namespace hsc {

// A small pretty-printing JSON writer. Members and array elements stand on
// lines of their own, empty containers print as "{}" and "[]", and strings
// keep non-ASCII text as raw UTF-8.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, std::size_t level = 0) : out_(out), level_(level) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);
  void value(std::string_view text);
  void value(std::uint64_t number);
  void value(bool flag);

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_and_indent();

  std::string& out_;
  std::size_t level_;
  std::vector<bool> has_value_;  // one mark per open container
  bool after_key_ = false;
};

// Appends a JSON string literal with the escapes JSON needs.
void append_json_string(std::string& out, std::string_view text);

// Writes the shown part of the tree below `index` as one object; the root
// is named by the tree's root path.
void write_view_json(const ScanTree& tree, std::uint32_t index, const ViewOptions& options, JsonWriter& writer);

}  // namespace hsc
