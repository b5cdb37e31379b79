/*
 * Checks glob matching on its own, then the exclusion rules that use such patterns on paths
 * relative to a scanned folder. The position of '/' in a pattern decides whether it is held
 * against a name or a path, from where, and whether it applies to folders alone. A walk can ask
 * about one entry at a time with `excludes`, relying on having asked about the folders above;
 * `excludes_file_or_folder_above` is for a file path whose folders were not asked about.
 */
#include "common/exclusions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc {
namespace {

TEST(GlobMatches, Table) {
  struct Case {
    std::string pattern, text;
    bool matches;
  };
  const Case cases[] = {
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"abc", "ABC", false},  // case counts
      {"*", "", true},
      {"*", "anything", true},
      {"*.o", "main.o", true},
      {"*.o", "main.c", false},
      {"*.o", ".o", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*a*a*a*a*a*b", std::string(200, 'a'), false},  // no backtracking blow-up
      {"?", "x", true},
      {"?", "", false},
      {"?", "\xC3\xA9", true},           // one character, two bytes
      {"??", "\xC3\xA9", false},
      {"caf?", "caf\xC3\xA9", true},
      {"?", "\xFF", true},               // a stray byte is one character
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"[abc", "[abc", true},            // unclosed: literal
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\?", "a?", true},
      {"trailing\\", "trailing\\", true},
      {"*", "a/b", false},               // '*' stops at '/'
      {"?", "/", false},
      {"[/]", "/", false},
      {"a/*", "a/b", true},
      {"a/*", "a/b/c", false},
      {"a/**", "a/b/c", true},
      {"**/c", "a/b/c", true},
      {"**c", "a/b/c", true},
      {"a/**/c", "a/b/x/c", true},
      {"a/**/c", "a/b/x/d", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern '" + c.pattern + "' text '" + c.text + "'");
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches);
  }
}

TEST(Exclusions, NamesPathsAnchorsAndFolders) {
  struct Case {
    std::string pattern, path;
    // `folder` tells what kind of entry the path names; it decides the outcome for patterns that
    // end in '/'.
    bool folder, excluded;
  };
  // A pattern with an inner '/' is tried against the path and against what is left after each
  // leading folder. For a/build/cache the rest "build/cache" matches; xbuild/cache offers
  // "xbuild/cache" and "cache", and neither does. Slashes at the start and end are markers and not
  // part of the text to match, so "/x/tmp/" is held against "x/tmp".
  const Case cases[] = {
      // Without '/': the name, at any depth.
      {"node_modules", "node_modules", true, true},
      {"node_modules", "a/b/node_modules", true, true},
      {"node_modules", "a/node_modules/x", false, false},  // only the entry itself; its folder is checked on the way
      {"*.o", "src/main.o", false, true},
      {"*.o", "src/main.o/x", false, false},
      {"main", "mainly", false, false},
      // With '/': the path below the folder, from any folder down.
      {"build/cache", "build/cache", true, true},
      {"build/cache", "a/build/cache", true, true},
      {"build/cache", "xbuild/cache", true, false},
      {"build/cache", "build/cache/x", false, false},
      {"a/*.log", "a/x.log", false, true},
      {"a/*.log", "z/a/x.log", false, true},
      {"a/*.log", "a/b/x.log", false, false},
      // A leading '/' ties the pattern to the scanned folder.
      {"/build", "build", true, true},
      {"/build", "a/build", true, false},
      {"/a/b", "a/b", false, true},
      {"/a/b", "x/a/b", false, false},
      {"//a", "a", false, true},
      // A trailing '/': folders only.
      {"tmp/", "tmp", true, true},
      {"tmp/", "tmp", false, false},
      {"tmp/", "x/tmp", true, true},
      {"/x/tmp/", "x/tmp", true, true},
      {"/x/tmp/", "x/tmp", false, false},
      // Case counts.
      {"Cache", "cache", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern '" + c.pattern + "' path '" + c.path + "'" + (c.folder ? " (folder)" : ""));
    // A fresh set for each row, so that a pattern from an earlier row cannot cause the match.
    Exclusions rules({c.pattern});
    EXPECT_EQ(rules.excludes(c.path, c.folder), c.excluded);
  }
}

TEST(Exclusions, PatternsThatNameNothingAreLeftOut) {
  // Nothing is left of these patterns once the marker slashes are taken off. They are dropped when
  // the set is built, so it counts as empty and excludes nothing.
  Exclusions rules({"", "/", "//", "///"});
  EXPECT_TRUE(rules.empty());
  EXPECT_FALSE(rules.excludes("a", true));
}

TEST(Exclusions, SeveralPatternsAndWhatNeedsPaths) {
  Exclusions names({"*.tmp", "cache/"});
  // The '/' at the end of "cache/" limits the rule to folders but does not tie it to a place, so
  // names are enough for both patterns.
  EXPECT_FALSE(names.needs_paths());
  EXPECT_TRUE(names.excludes("a/b.tmp", false));
  EXPECT_TRUE(names.excludes("a/cache", true));
  EXPECT_FALSE(names.excludes("a/cache", false));
  EXPECT_FALSE(names.excludes("a/b.txt", false));
  // One anchored pattern is enough to change the answer for the whole set: "/top" has to tell top
  // from a/top, which the name alone cannot do.
  names.add("/top");
  EXPECT_TRUE(names.needs_paths());
  EXPECT_TRUE(names.excludes("top", false));
}

TEST(Exclusions, FileBelowAnExcludedFolder) {
  struct Case {
    std::string pattern, path;
    bool excluded;
  };
  // The path names a file, so its last part is tested as a file and the parts before it as
  // folders. With "/a/b" and a/b/c/f the folder a/b matches, and the file goes with it; with
  // "skip/" and a/skip the match falls on the file, which a folder rule leaves alone.
  const Case cases[] = {
      {"skip", "skip/a/f", true},
      {"skip", "a/skip/f", true},
      {"skip", "a/skipped/f", false},
      {"skip/", "a/skip", false},  // a file named skip: not a folder
      {"skip/", "skip/f", true},
      {"/a/b", "a/b/c/f", true},
      {"/a/b", "x/a/b/f", false},
      {"*.bak", "x/y.bak", true},
      {"f", "a/b/f", true},
      {"g", "a/b/f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern '" + c.pattern + "' path '" + c.path + "'");
    EXPECT_EQ(Exclusions({c.pattern}).excludes_file_or_folder_above(c.path), c.excluded);
  }
  EXPECT_FALSE(Exclusions().excludes_file_or_folder_above("a/b"));
}

}  // namespace
}  // namespace hsc
