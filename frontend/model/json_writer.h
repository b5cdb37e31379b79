// JSON as the window answers, the saved scans and the command line's
// documents are written: RapidJSON's Writer, which places the commas and
// colons and checks the nesting, appending compact JSON to a std::string,
// with every string made safe to show whatever bytes it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hsc::app {

// Appends `text` as a JSON string: bytes that are not UTF-8 become U+FFFD,
// a quotation mark and a backslash get a backslash before them, TAB, LF and
// CR are written \t, \n and \r, and every other control character (DEL too)
// \u00xx, so that a name read from the disk can neither end the document's
// string nor hide a control in it.
void append_json_text(std::string& out, std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out);
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member's key; its value follows. Keys are escaped as text is.
  void key(std::string_view name);
  void text(std::string_view value);
  void number(std::uint64_t value);
  void signed_number(std::int64_t value);
  // With `places` digits after the point, or with as many as it takes to
  // read the same number back (places < 0); null when not finite.
  void decimal(double value, int places);
  void boolean(bool value);
  void null();

  // A member in one call: its key and its value.
  void begin_object(std::string_view key);
  void begin_array(std::string_view key);
  void text(std::string_view key, std::string_view value);
  void number(std::string_view key, std::uint64_t value);
  void signed_number(std::string_view key, std::int64_t value);
  void boolean(std::string_view key, bool value);
  void null(std::string_view key);

  // Whitespace to stand before the next value or closing bracket, after the
  // comma that goes before it: for documents whose lines people read (an
  // entry a line). `whitespace` must outlive that next write.
  void space(std::string_view whitespace);

 private:
  class Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace hsc::app
