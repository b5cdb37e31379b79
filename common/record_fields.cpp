/*
 * Escapes text for a record field and turns it back, so that unescape_field(escape_field(x)) gives
 * x for any bytes.
 */
#include "common/record_fields.h"

namespace hsc {

void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' && c != '\t' && c != '\n') continue;
    // Everything since the last escaped byte goes out in one append; run marks where the pending
    // stretch begins.
    out.append(text.substr(run, i - run));
    out.push_back('\\');
    out.push_back(c == '\\' ? '\\' : c == '\t' ? 't' : 'n');
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string escape_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string unescape_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == field.size()) break;
    char next = field[i];
    out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
  }
  return out;
}

}  // namespace hsc
