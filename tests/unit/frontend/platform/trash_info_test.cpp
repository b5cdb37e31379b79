/*
 * Checks the text side of the trash. Paths are taken to their percent-encoded form and back, also
 * by way of the info text that keeps an item's old path and time. Stored names are checked for
 * their suffixes and their length in bytes, and no test here makes or moves a file.
 */
#include "frontend/platform/trash_info.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace hsc::app {
namespace {

TEST(TrashInfo, PathsAreEncodedAndComeBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/plain-name_1.txt~", "/home/u/plain-name_1.txt~"},
      {"/a b/100%", "/a%20b/100%25"},
      {"/new\nline\ttab", "/new%0Aline%09tab"},
      {"/caf\xC3\xA9", "/caf%C3%A9"},
      {"/not utf8 \xFF", "/not%20utf8%20%FF"},
      {"relative/#?&=+;", "relative/%23%3F%26%3D%2B%3B"},
  };
  for (const auto& [path, encoded] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(percent_encode_path(path), encoded);
    EXPECT_EQ(percent_decode(encoded), path);
    std::string text = trash_info_text(path, {2024, 3, 9, 7, 5, 1});
    EXPECT_EQ(text, "[Trash Info]\nPath=" + encoded + "\nDeletionDate=2024-03-09T07:05:01\n");
    EXPECT_EQ(trash_info_path(text), path);
  }
  // A percent sign without two hex digits after it is kept as typed, not dropped or refused.
  EXPECT_EQ(percent_decode("50%"), "50%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

TEST(TrashInfo, StoredNames) {
  EXPECT_EQ(trash_name("a.txt", 0), "a.txt");
  // The suffix is the try's number plus one: try 1 gives ".2", as the plain name of try 0 counts
  // as the first.
  EXPECT_EQ(trash_name("a.txt", 1), "a.txt.2");
  EXPECT_EQ(trash_name("a.txt", 3), "a.txt.4");
  EXPECT_EQ(trash_name("a.txt", RANDOM_FROM, "3f9a"), "a.txt.3f9a");
  std::string long_name(255, 'n');
  EXPECT_LE(trash_name(long_name, 0).size() + 10, 255u);
  EXPECT_LE(trash_name(long_name, RANDOM_FROM, "0123456789ab").size() + 10, 255u);
}

// A long name is cut to 200 bytes or a little less, never inside a
// character, so trash tools that read names as UTF-8 show and restore it.
TEST(TrashInfo, LongNamesAreCutBetweenCharacters) {
  auto times = [](std::string_view part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
  };
  const struct {
    const char* what;
    std::string name;
    std::size_t kept;  // bytes of the stored name
  } cases[] = {
      {"ASCII", std::string(255, 'n'), 200},
      {"two-byte characters, cut on a boundary", times("\xC3\xA9", 127), 200},
      {"two-byte characters, cut inside one", "x" + times("\xC3\xA9", 127), 199},
      {"three-byte characters", times("\xE6\xBC\xA2", 85), 198},
      {"four-byte characters", "ab" + times("\xF0\x9F\x98\x80", 63), 198},
      {"not UTF-8: continuation bytes only", std::string(255, '\x80'), 197},
      {"short enough already", times("\xE6\xBC\xA2", 66), 198},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string stored = trash_name(c.name, 0);
    // With "x" before two-byte characters, 1 + 99 × 2 = 199 bytes fit and the next character would
    // cross byte 200, so 199 stay. Bytes that are all continuations have no boundary to find;
    // three are given up, 197.
    EXPECT_EQ(stored, c.name.substr(0, c.kept));
    EXPECT_EQ(trash_name(c.name, 1), stored + ".2");
    EXPECT_LE(trash_name(c.name, RANDOM_FROM, "0123456789ab").size() + 10, 255u);
  }
}

}  // namespace
}  // namespace hsc::app
