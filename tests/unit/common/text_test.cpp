/*
 * Runs the text helpers over tables of byte strings and compares the results byte for byte.
 * Invalid UTF-8 becomes U+FFFD, UTF-16 goes to WTF-8 and back without loss, control characters
 * become question marks, and percent escapes become bytes. Some literals are cut in two so that a
 * hex escape does not take in the next letter, or carry a length so that a NUL does not end them.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace hsc {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string label, in, out;
  };
  // Bytes that begin a valid sequence but are cut short share one mark: E2 80 before z gives one.
  // A byte that cannot belong to any sequence where it stands gets its own, so ED A0 80 gives
  // three, because A0 may not follow ED.
  const Case cases[] = {
      {"ascii", "plain name", "plain name"},
      {"valid multi-byte", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + FFFD + "z"},
      {"two lone continuations", "\x80\xBF", FFFD + FFFD},
      {"truncated three-byte at end", "a\xE2\x80", "a" + FFFD},
      {"truncated three-byte inside", "\xE2\x80z", FFFD + "z"},
      {"overlong two-byte", "\xC0\xAF", FFFD + FFFD},
      {"overlong three-byte", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
      {"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
      {"truncated four-byte", "\xF0\x9F\x98z", FFFD + "z"},
      {"invalid lead bytes", "\xF5\xFF", FFFD + FFFD},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    // Valid text must come back unchanged and anything else must change, so comparing input with
    // output says what the validity check has to answer.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
  }
}

TEST(LossyUtf8, EveryByteValueGivesValidText) {
  std::string all;
  // In rising order no lead byte is followed by a continuation byte, so no two bytes join into one
  // sequence or one truncated part.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string text = lossy_utf8(all);
  EXPECT_TRUE(is_valid_utf8(text));
  // The 128 ASCII bytes stay, the 128 others are each one replacement.
  EXPECT_EQ(text.size(), 128u + 128u * 3u);
}

}  // namespace
}  // namespace hsc

namespace hsc {
namespace {

TEST(Wtf8, RoundTripsAnyUtf16) {
  const std::u16string cases[] = {
      u"plain",
      u"caf\u00e9 \u2026",
      u"\U0001F600 pair",
      std::u16string(u"lone \xD800 high") ,
      std::u16string(u"lone \xDC00 low"),
      std::u16string(u"\xDC00\xD800 reversed"),
      std::u16string(u"end \xD83D"),
  };
  for (const std::u16string& wide : cases) {
    std::string bytes = wide_to_wtf8(wide);
    EXPECT_EQ(wtf8_to_wide(bytes), wide);
  }
}

TEST(Wtf8, TextReplacesEachUnpairedSurrogateOnce) {
  std::string lone = wide_to_wtf8(std::u16string(u"a\xD800" u"b"));
  EXPECT_EQ(lone, "a\xED\xA0\x80" "b");
  // The three bytes of a lone surrogate become a single mark here, while lossy_utf8 gives three
  // marks for the same ED A0 80.
  EXPECT_EQ(wtf8_to_text(lone), "a\xEF\xBF\xBD" "b");
  EXPECT_FALSE(wtf8_is_text(lone));
  EXPECT_TRUE(wtf8_is_text(wide_to_wtf8(u"\U0001F600")));
  EXPECT_EQ(wtf8_to_text("ok \xFF"), "ok \xEF\xBF\xBD");
}

TEST(VisibleControls, EachControlCharacterBecomesOneMark) {
  struct Case {
    std::string label, in, out;
  };
  const Case cases[] = {
      {"plain", "name.txt", "name.txt"},
      {"escape sequence", "a\x1b[2J\x1b]0;title\x07" "b", "a?[2J?]0;title?b"},
      {"line feed and carriage return", "one\ntwo\rthree", "one?two?three"},
      {"tab, NUL-free C0 ends", std::string("\x01\t\x1f", 3), "???"},
      {"DEL", "x\x7Fy", "x?y"},
      {"C1, two bytes each", "\xC2\x80\xC2\x9B" "31m\xC2\x9F", "??31m?"},
      {"just past C1", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},
      {"other multi-byte", "caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(visible_controls(c.in), c.out);
  }
}

TEST(PercentDecode, EscapesAndPlus) {
  struct Case {
    std::string label, in;
    bool plus_is_space;
    std::string out;
  };
  // Malformed escapes are copied as they stand. A plus that comes from %2B stays a plus even where
  // a bare plus means a space.
  const Case cases[] = {
      {"escapes of either case", "a%2Fb%2fc", false, "a/b/c"},
      {"a byte that is not UTF-8", "%FF%00x", false, std::string("\xFF\0x", 3)},
      {"a lone %", "50%", false, "50%"},
      {"% and one digit at the end", "%4", false, "%4"},
      {"% and no digits", "%zz%4", false, "%zz%4"},
      {"plus stays in a path", "a+b", false, "a+b"},
      {"plus is a space in a query", "a+b%2B", true, "a b+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(percent_decode(c.in, c.plus_is_space), c.out);
  }
}

}  // namespace
}  // namespace hsc
