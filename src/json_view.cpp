/*
 * Writes a scan tree as indented JSON. The tree walk calls `enter` and `leave` of JsonNodes, which
 * drive a JsonWriter that appends to a string. The writer keeps one flag for each open bracket,
 * telling whether a comma is due, so calls must nest: a key before each value in an object, and a
 * close for each open.
 */
#include "json_view.h"

#include <charconv>

#include "base/hex.h"

namespace hsc {

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Start of the bytes not copied yet; plain stretches are appended whole. For a"b, the quote at 1
  // flushes "a" and moves `run` to 2, and "b" follows after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text is neither escaped nor checked here.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        append_hex(out, static_cast<std::uint8_t>(byte));
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void JsonWriter::newline_and_indent() {
  out_.push_back('\n');
  out_.append(level_ * 2, ' ');
}

void JsonWriter::before_value() {
  // A value after a key stays on the key's line; `key` has already written any comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // An element of an array: on a line of its own.
  if (!has_value_.empty()) {
    if (has_value_.back()) out_.push_back(',');
    has_value_.back() = true;
    newline_and_indent();
  }
}

void JsonWriter::open(char bracket) {
  // Must run before the level and the stack change, so that the comma and indentation are those of
  // the enclosing container.
  before_value();
  out_.push_back(bracket);
  ++level_;
  has_value_.push_back(false);
}

void JsonWriter::close(char bracket) {
  --level_;
  bool had_values = has_value_.back();
  has_value_.pop_back();
  // An empty container closes on the same line, as [] or {}.
  if (had_values) newline_and_indent();
  out_.push_back(bracket);
}

void JsonWriter::key(std::string_view name) {
  // Needs an open object: with an empty stack, back() is undefined.
  if (has_value_.back()) out_.push_back(',');
  has_value_.back() = true;
  newline_and_indent();
  append_json_string(out_, name);
  out_.append(": ");
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::value(std::uint64_t number) {
  before_value();
  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, result.ptr);
}

void JsonWriter::value(bool flag) {
  before_value();
  out_.append(flag ? "true" : "false");
}

namespace {

// One object per shown node; a node whose children are shown keeps its
// object open until they are written.
struct JsonNodes {
  const ScanTree& tree;
  JsonWriter& writer;

  void enter(std::uint32_t index, std::uint64_t, bool, const ChildSelection* children) {
    const ScanNode& node = tree.node(index);
    writer.begin_object();
    writer.key("name");
    // The root carries its path, and the nodes below it just their own names.
    writer.value(index == tree.root() ? tree.root_path() : tree.name(node));
    writer.key("kind");
    writer.value(kind_name(node.kind));
    writer.key("size");
    writer.value(static_cast<std::uint64_t>(node.size));
    writer.key("files");
    writer.value(std::uint64_t{node.files});
    // Written only when set; a reader has to take a missing key as false.
    if ((node.flags & FLAG_DENIED) != 0) {
      writer.key("denied");
      writer.value(true);
    }
    // Without children to show, the object is complete here; otherwise it and the array stay open
    // for `leave` to close.
    if (children == nullptr) {
      writer.end_object();
      return;
    }
    writer.key("children");
    writer.begin_array();
  }

  void leave(std::uint32_t, std::uint64_t, const ChildSelection& children) {
    writer.end_array();
    // Follows the closed array as a sibling of "children", and is left out when the count is 0.
    if (children.more_count != 0) {
      writer.key("more");
      writer.begin_object();
      writer.key("count");
      writer.value(children.more_count);
      writer.key("size");
      writer.value(children.more_size);
      writer.end_object();
    }
    writer.end_object();
  }
};

}  // namespace

void write_view_json(const ScanTree& tree, std::uint32_t index, const ViewOptions& options, JsonWriter& writer) {
  walk_view(tree, index, options, false, JsonNodes{tree, writer});
}

}  // namespace hsc
