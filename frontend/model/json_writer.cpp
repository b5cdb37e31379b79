#include "frontend/model/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <rapidjson/writer.h>

#include "common/text.h"

namespace hsc::app {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// What a byte of a string takes: nothing (0), an escape (1), or a look at
// whether the text is UTF-8 (2).
constexpr std::array<std::uint8_t, 256> BYTE_NEEDS = [] {
  std::array<std::uint8_t, 256> needs{};
  for (int b = 0; b < 256; ++b) {
    needs[b] = b >= 0x80 ? 2 : b < 0x20 || b == '"' || b == '\\' || b == 0x7f ? 1 : 0;
  }
  return needs;
}();

// Plain ASCII: nothing to escape, nothing to check. Most names and every
// key are, and are written in one piece.
bool plain(std::string_view text) {
  for (char c : text) {
    if (BYTE_NEEDS[static_cast<unsigned char>(c)] != 0) return false;
  }
  return true;
}

void append_plain(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size() + 2);
  char* at = out.data() + start;
  at[0] = '"';
  std::copy(text.begin(), text.end(), at + 1);
  at[text.size() + 1] = '"';
}

// `text` as a JSON string, a run of plain bytes at a time; false, with
// nothing appended, when it is not UTF-8.
bool append_escaped(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t run = 0;
  bool checked = false;  // the bytes from the first that is not ASCII on
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::uint8_t needs = BYTE_NEEDS[byte];
    if (needs == 0) continue;
    if (needs == 2) {
      if (!checked && !is_valid_utf8(text.substr(i))) {
        out.resize(start);
        return false;
      }
      checked = true;
      continue;
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 15]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
  return true;
}

// The stream RapidJSON writes to: the caller's string, and whitespace
// waiting to be written before the next token, after the comma that goes
// before it.
struct Out {
  using Ch = char;
  std::string& text;
  std::string_view waiting;

  [[gnu::always_inline]] void Put(char c) {
    if (!waiting.empty()) [[unlikely]] {
      put_spaced(c);
      return;
    }
    text.push_back(c);
  }
  [[gnu::noinline]] void put_spaced(char c) {
    if (c == ',') text.push_back(c);
    text.append(waiting);
    waiting = {};
    if (c != ',') text.push_back(c);
  }
  void Flush() {}

  // The string, for a token written to it directly once the Writer has
  // placed it.
  std::string& settled() {
    if (!waiting.empty()) [[unlikely]] {
      text.append(waiting);
      waiting = {};
    }
    return text;
  }
};

struct HasOut {
  Out out;
};

}  // namespace

// RapidJSON's Writer keeps the structure: the commas and colons, and the
// nesting, which it checks. Strings are written by append_json_text, whose
// escapes the Writer's own do not match (it writes DEL as it is and needs
// valid UTF-8), and whole numbers in one piece: a digit at a time through
// the stream, they made a long export take a third longer.
class JsonWriter::Writer : private HasOut, public rapidjson::Writer<Out> {
 public:
  explicit Writer(std::string& text) : HasOut{Out{text, {}}}, rapidjson::Writer<Out>(out) {}

  void string(std::string_view value) {
    Prefix(rapidjson::kStringType);
    append_json_text(out.settled(), value);
    EndValue(true);
  }

  template <class Integer>
  void integer(Integer value) {
    Prefix(rapidjson::kNumberType);
    char digits[24];
    out.settled().append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    EndValue(true);
  }

  void wait(std::string_view whitespace) { out.waiting = whitespace; }
};

void append_json_text(std::string& out, std::string_view text) {
  if (plain(text)) {
    append_plain(out, text);
  } else if (!append_escaped(out, text)) {
    append_escaped(out, lossy_utf8(text));
  }
}

JsonWriter::JsonWriter(std::string& out) : writer_(std::make_unique<Writer>(out)) {}
JsonWriter::~JsonWriter() = default;

void JsonWriter::begin_object() { writer_->StartObject(); }
void JsonWriter::end_object() { writer_->EndObject(); }
void JsonWriter::begin_array() { writer_->StartArray(); }
void JsonWriter::end_array() { writer_->EndArray(); }
void JsonWriter::key(std::string_view name) { writer_->string(name); }
void JsonWriter::text(std::string_view value) { writer_->string(value); }
void JsonWriter::number(std::uint64_t value) { writer_->integer(value); }
void JsonWriter::signed_number(std::int64_t value) { writer_->integer(value); }
void JsonWriter::boolean(bool value) { writer_->Bool(value); }
void JsonWriter::null() { writer_->Null(); }

void JsonWriter::decimal(double value, int places) {
  // Room for the integer digits of the largest double, the point and a
  // few dozen places; more, and it is written null.
  char digits[400];
  std::to_chars_result written{};
  if (std::isfinite(value)) {
    written = places < 0 ? std::to_chars(digits, digits + sizeof digits, value)
                         : std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, places);
  }
  if (written.ptr == nullptr || written.ec != std::errc()) {
    writer_->Null();
    return;
  }
  writer_->RawValue(digits, static_cast<std::size_t>(written.ptr - digits), rapidjson::kNumberType);
}

void JsonWriter::begin_object(std::string_view key) {
  writer_->string(key);
  writer_->StartObject();
}

void JsonWriter::begin_array(std::string_view key) {
  writer_->string(key);
  writer_->StartArray();
}

void JsonWriter::text(std::string_view key, std::string_view value) {
  writer_->string(key);
  writer_->string(value);
}

void JsonWriter::number(std::string_view key, std::uint64_t value) {
  writer_->string(key);
  writer_->integer(value);
}

void JsonWriter::signed_number(std::string_view key, std::int64_t value) {
  writer_->string(key);
  writer_->integer(value);
}

void JsonWriter::boolean(std::string_view key, bool value) {
  writer_->string(key);
  writer_->Bool(value);
}

void JsonWriter::null(std::string_view key) {
  writer_->string(key);
  writer_->Null();
}

void JsonWriter::space(std::string_view whitespace) { writer_->wait(whitespace); }

}  // namespace hsc::app
