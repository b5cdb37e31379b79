/*
 * Pins the exact JSON text produced for a scan tree, down to key order, two-space indentation and
 * the absence of a trailing newline. Two tests build a tree in memory, render it from node 0
 * through a JsonWriter that fills a string, and compare the whole string; the last checks string
 * escaping on its own.
 */
#include "json_view.h"

#include <gtest/gtest.h>

#include "tree/example_tree.h"

namespace hsc {
namespace {

TEST(JsonView, WorkedExampleAtDepthOneTopTwo) {
  ScanTree tree("D:\\data", "D:\\data");
  test::fill_example_tree(tree);
  std::string out;
  JsonWriter writer(out);
  // Depth 1 lists the root's children but gives them no "children" key. Top 2 keeps the two
  // largest, and "more" sums up the rest: 8701234567 - 6200000000 - 2500000000 = 1234567.
  write_view_json(tree, 0, {1, 2}, writer);
  EXPECT_EQ(out,
            "{\n"
            "  \"name\": \"D:\\\\data\",\n"
            "  \"kind\": \"dir\",\n"
            "  \"size\": 8701234567,\n"
            "  \"files\": 4649,\n"
            "  \"children\": [\n"
            "    {\n"
            "      \"name\": \"Videos\",\n"
            "      \"kind\": \"dir\",\n"
            "      \"size\": 6200000000,\n"
            "      \"files\": 3\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"Photos\",\n"
            "      \"kind\": \"dir\",\n"
            "      \"size\": 2500000000,\n"
            "      \"files\": 3123\n"
            "    }\n"
            "  ],\n"
            "  \"more\": {\n"
            "    \"count\": 2,\n"
            "    \"size\": 1234567\n"
            "  }\n"
            "}");
}

TEST(JsonView, DeniedEmptyChildrenAndGroups) {
  ScanTree tree("/r", "r");
  std::uint32_t denied = tree.add_child(0, "locked", EntryKind::Folder, 0, 0);
  tree.set_flags(denied, FLAG_LISTED | FLAG_DENIED);
  std::uint32_t group = tree.add_child(0, "\xE2\x80\xA6", EntryKind::SmallFiles, 7, 3);
  tree.set_flags(group, FLAG_SMALL_GROUP);
  // The root's expected size 7 and files 3 come from this call, matching the group's own figures.
  tree.add_totals(0, 7, 3);
  std::string out;
  JsonWriter writer(out);
  // A top of 0 sets no limit, so both entries appear without "more", larger first although
  // "locked" was added first. With depth left, the denied folder gets an empty "children" array,
  // while the group gets none.
  write_view_json(tree, 0, {2, 0}, writer);
  EXPECT_EQ(out,
            "{\n"
            "  \"name\": \"/r\",\n"
            "  \"kind\": \"dir\",\n"
            "  \"size\": 7,\n"
            "  \"files\": 3,\n"
            "  \"children\": [\n"
            "    {\n"
            "      \"name\": \"\xE2\x80\xA6\",\n"
            "      \"kind\": \"small_files\",\n"
            "      \"size\": 7,\n"
            "      \"files\": 3\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"locked\",\n"
            "      \"kind\": \"dir\",\n"
            "      \"size\": 0,\n"
            "      \"files\": 0,\n"
            "      \"denied\": true,\n"
            "      \"children\": []\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JsonString, EscapesOnlyWhatJsonNeeds) {
  // Control bytes below 0x20 are escaped, but 0x7f, "/" and UTF-8 bytes pass through unchanged.
  // The NUL case passes its length, since construction from a plain literal would stop at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"tab\there", "\"tab\\there\""},
      {"line\nfeed", "\"line\\nfeed\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"esc\x1b", "\"esc\\u001b\""},
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      {"\b\f\r\x1f\x7f", "\"\\b\\f\\r\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x80\xA6 a/b", "\"caf\xC3\xA9 \xE2\x80\xA6 a/b\""},
  };
  for (const auto& [text, json] : cases) {
    // A fresh string per case is needed because the function appends.
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json);
  }
}

}  // namespace
}  // namespace hsc
