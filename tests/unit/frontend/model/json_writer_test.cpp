#include "frontend/model/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace hsc::app {
namespace {

// Names come from the disk as bytes: whatever they hold, the string stays
// one JSON string of valid UTF-8 with no raw control character in it. The
// direction controls stay as they are (the page shows them), and so do
// the C1 controls, which are valid UTF-8 text.
TEST(JsonWriter, TextIsEscapedWhateverItsBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain name.txt", "\"plain name.txt\""},
      {"a \"quoted\" \\ back/slash", "\"a \\\"quoted\\\" \\\\ back/slash\""},
      {"tab\tlf\ncr\r", "\"tab\\tlf\\ncr\\r\""},
      {std::string("nul\0one\x01", 8), "\"nul\\u0000one\\u0001\""},
      {"bs\bff\f", "\"bs\\u0008ff\\u000c\""},
      {"\x1b[31mred\x1f", "\"\\u001b[31mred\\u001f\""},
      {"del\x7f", "\"del\\u007f\""},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80\""},
      {"photo\xE2\x80\xAEgpj.exe", "\"photo\xE2\x80\xAEgpj.exe\""},
      {"next\xC2\x85line", "\"next\xC2\x85line\""},
      {"bad\xFF\xFEname", "\"bad\xEF\xBF\xBD\xEF\xBF\xBDname\""},
      {"cut\xC3", "\"cut\xEF\xBF\xBD\""},
      {"sur\xED\xA0\x80rogate", "\"sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDrogate\""},
      {"\xFF\x1b\"", "\"\xEF\xBF\xBD\\u001b\\\"\""},
      {"\xC3\xA9\x7f\xC0\xAF", "\"\xC3\xA9\\u007f\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(text);
    std::string out = "[";
    append_json_text(out, text);
    EXPECT_EQ(out, "[" + written);
    // Through the writer the same, as a value and as a key.
    std::string doc;
    JsonWriter json(doc);
    json.begin_object();
    json.text(text, text);
    json.end_object();
    EXPECT_EQ(doc, "{" + written + ":" + written + "}");
  }
}

TEST(JsonWriter, PlacesCommasAndColons) {
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.number("n", 0);
  json.number("max", std::numeric_limits<std::uint64_t>::max());
  json.signed_number("min", std::numeric_limits<std::int64_t>::min());
  json.signed_number("growth", 42);
  json.boolean("yes", true);
  json.boolean("no", false);
  json.null("none");
  json.text("text", "x");
  json.begin_array("empty");
  json.end_array();
  json.begin_object("nothing");
  json.end_object();
  json.begin_array("list");
  json.number(1);
  json.signed_number(-1);
  json.text("two");
  json.boolean(true);
  json.null();
  json.begin_object();
  json.key("deep");
  json.begin_array();
  json.begin_array();
  json.end_array();
  json.end_array();
  json.end_object();
  json.end_array();
  json.end_object();
  EXPECT_EQ(out,
            "{\"n\":0,\"max\":18446744073709551615,\"min\":-9223372036854775808,\"growth\":42,\"yes\":true,"
            "\"no\":false,\"none\":null,\"text\":\"x\",\"empty\":[],\"nothing\":{},"
            "\"list\":[1,-1,\"two\",true,null,{\"deep\":[[]]}]}");
}

TEST(JsonWriter, Decimals) {
  const struct {
    double value;
    int places;
    const char* written;
  } cases[] = {
      {1.25, 1, "1.2"},  // a tie goes to the even digit
      {-0.04, 1, "-0.0"},
      {12345.678, 1, "12345.7"},
      {0.1, -1, "0.1"},
      {2.0, -1, "2"},
      {1.0 / 86400, -1, "1.1574074074074073e-05"},
      {1e20, 1, "100000000000000000000.0"},
      {std::nan(""), 1, "null"},
      {std::numeric_limits<double>::infinity(), -1, "null"},
      {-std::numeric_limits<double>::infinity(), 1, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    JsonWriter json(out);
    json.begin_array();
    json.decimal(c.value, c.places);
    json.end_array();
    EXPECT_EQ(out, "[" + std::string(c.written) + "]");
  }
}

// Whitespace between tokens, for the documents whose lines people read: it
// stands after the comma before the next token, or before the token when
// no comma goes before it.
TEST(JsonWriter, SpaceBeforeTheNextToken) {
  std::string out;
  JsonWriter json(out);
  json.begin_array();
  json.number(1);
  json.space("\n");
  json.begin_array();
  json.begin_object();
  json.number("d", 1);
  json.end_object();
  json.space("\n");
  json.begin_object();
  json.text("f", "a\tb");
  json.end_object();
  json.space("\n");
  json.text("g");
  json.space("\n");
  json.number(3);
  json.end_array();
  json.begin_array();
  json.space("\n  ");
  json.text("first");
  json.space(" ");
  json.text("second");
  json.space("\n");
  json.end_array();
  json.begin_object();
  json.space(" ");
  json.boolean("after", true);
  json.end_object();
  json.end_array();
  out.push_back('\n');
  EXPECT_EQ(out,
            "[1,\n[{\"d\":1},\n{\"f\":\"a\\tb\"},\n\"g\",\n3],[\n  \"first\", \"second\"\n],{ \"after\":true}]\n");
}

}  // namespace
}  // namespace hsc::app
