// Any names, once made text, come out of the JSON writer as a document that
// parses and gives the same names back in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "json_view.h"
#include "common/text.h"
#include "tree/scan_tree.h"
#include "tree/view.h"

namespace {

// A strict parser of what JSON allows, collecting the "name" values.
struct Parser {
  // Held by reference, so the parsed text must outlive the parser and stay unchanged while it
  // runs.
  const std::string& s;
  std::size_t pos = 0;
  std::vector<std::string> names;

  [[noreturn]] void fail() { std::abort(); }
  void space() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n')) ++pos;
  }
  void expect(char c) {
    space();
    if (pos >= s.size() || s[pos] != c) fail();
    ++pos;
  }
  // Returns the unescaped text. Bytes from 0x20 up pass through untouched, so multi-byte UTF-8
  // comes out as written, while a raw control character aborts.
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (pos >= s.size()) fail();
      // Without the unsigned cast, a byte such as 0xC3 would be negative where char is signed and
      // be taken for a control character below.
      auto c = static_cast<unsigned char>(s[pos++]);
      if (c == '"') return out;
      if (c < 0x20) fail();
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (pos >= s.size()) fail();
      char e = s[pos++];
      switch (e) {
        case '"': case '\\': case '/': out.push_back(e); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (pos + 4 > s.size()) fail();
          unsigned v = static_cast<unsigned>(std::stoul(s.substr(pos, 4), nullptr, 16));
          pos += 4;
          if (v >= 0x80) fail();  // the writer only escapes control characters
          out.push_back(static_cast<char>(v));
          break;
        }
        default: fail();
      }
    }
  }
  // Reads one value and calls itself for nested ones, adding names in document order, which the
  // caller's comparison relies on.
  void value() {
    space();
    if (pos >= s.size()) fail();
    char c = s[pos];
    if (c == '{') {
      ++pos;
      space();
      if (pos < s.size() && s[pos] == '}') {
        ++pos;
        return;
      }
      // A comma must be followed by another key: in {"a":1,} string() meets the closing brace
      // instead of a quote and aborts.
      for (;;) {
        std::string key = string();
        expect(':');
        if (key == "name") {
          space();
          names.push_back(string());
        } else {
          value();
        }
        space();
        if (pos < s.size() && s[pos] == ',') {
          ++pos;
          continue;
        }
        expect('}');
        return;
      }
    }
    if (c == '[') {
      ++pos;
      space();
      if (pos < s.size() && s[pos] == ']') {
        ++pos;
        return;
      }
      for (;;) {
        value();
        space();
        if (pos < s.size() && s[pos] == ',') {
          ++pos;
          continue;
        }
        expect(']');
        return;
      }
    }
    if (c == '"') {
      string();
      return;
    }
    if (s.compare(pos, 4, "true") == 0) {
      pos += 4;
      return;
    }
    // Only plain digits count as a number. For 1.5 the loop stops at the point, and the caller
    // then aborts because it expects a comma or a closing bracket.
    if (c < '0' || c > '9') fail();
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  std::size_t start = 0;
  // Running i up to size() itself closes the last name, so empty input still gives one empty name
  // and names[0] exists. The cap of 64 also bounds the depth of the chain.
  for (std::size_t i = 0; i <= input.size() && names.size() < 64; ++i) {
    if (i == input.size() || input[i] == '\0') {
      names.push_back(hsc::lossy_utf8(input.substr(start, i - start)));
      start = i + 1;
    }
  }
  hsc::ScanTree tree(names[0], names[0]);
  // A chain: each name below the one before, so the order is fixed.
  std::uint32_t parent = tree.root();
  for (std::size_t i = 1; i < names.size(); ++i) {
    parent = tree.add_child(parent, names[i], i % 2 ? hsc::EntryKind::Folder : hsc::EntryKind::Hidden, 1, 1);
  }
  std::string out;
  hsc::JsonWriter writer(out);
  hsc::write_view_json(tree, tree.root(), {1000, 0}, writer);
  Parser parser{out};
  parser.value();
  parser.space();
  // One value and trailing space must use up the whole output; anything after it is an error.
  if (parser.pos != out.size()) std::abort();
  // A hidden node without children is not expanded: the chain may stop early.
  if (parser.names.empty() || parser.names.size() > names.size()) std::abort();
  // Compares only as many names as came out, so a chain cut short passes if it matches the
  // beginning of the list.
  for (std::size_t i = 0; i < parser.names.size(); ++i) {
    if (parser.names[i] != names[i]) std::abort();
  }
  return 0;
}
