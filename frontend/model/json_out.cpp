/*
 * Appends JSON pieces to a string the caller owns. Commas come from append_json_key, which looks
 * at the last character written, so values need no separator of their own.
 */
#include "frontend/model/json_out.h"

#include "common/text.h"

namespace hsc::app {

void append_json_string(std::string& out, std::string_view text) {
  std::string valid;
  if (!is_valid_utf8(text)) {
    valid = lossy_utf8(text);
    text = valid;
  }
  out.push_back('"');
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character without this cast.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out.push_back('\\');
      out.push_back(c == '\t' ? 't' : c == '\n' ? 'n' : 'r');
    } else if (byte < 0x20 || byte == 0x7f) {
      static constexpr char HEX[] = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(HEX[byte >> 4]);
      out.push_back(HEX[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

void append_json_key(std::string& out, std::string_view key) {
  if (!out.empty() && out.back() != '{' && out.back() != '[') out.push_back(',');
  append_json_string(out, key);
  out.push_back(':');
}

void append_json_number(std::string& out, std::uint64_t value) { out.append(std::to_string(value)); }

void append_json_signed(std::string& out, std::int64_t value) { out.append(std::to_string(value)); }

}  // namespace hsc::app
