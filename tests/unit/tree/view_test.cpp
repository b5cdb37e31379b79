/*
 * Tests how a view of the tree is chosen and walked, apart from its formatting. select_children
 * orders one node's children and sums up those it cuts; walk_view hands such selections to a
 * visitor, calling enter for a node before its children and leave after them. Small visitors here
 * record or count those calls. The last tests run very deep trees on a thread with a small stack,
 * through the bare walk and through the text and JSON output.
 */
#include "tree/view.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

#include "example_tree.h"
#include "json_view.h"
#include "tree/text_tree.h"

namespace hsc {
namespace {

std::vector<std::string> names(const ScanTree& tree, const ChildSelection& selection) {
  std::vector<std::string> out;
  for (std::uint32_t i : selection.shown) out.emplace_back(tree.name(i));
  return out;
}

// 101 is prime, so the 25 sizes are all different and the order doesn't hang on ties. They run 0,
// 41, 82, 22 and so on, so the children aren't added in sorted order.
TEST(SelectChildren, LargestFirstCutAfterTop) {
  ScanTree tree("/r", "r");
  std::int64_t total = 0;
  for (int i = 0; i < 25; ++i) {
    tree.add_child(0, "c" + std::to_string(i), EntryKind::File, (i * 7919) % 101, 1);
    total += (i * 7919) % 101;
  }
  ChildSelection cut = select_children(tree, 0, 20);
  ASSERT_EQ(cut.shown.size(), 20u);
  EXPECT_EQ(cut.more_count, 5u);
  std::int64_t shown_sum = 0;
  for (std::size_t i = 0; i < cut.shown.size(); ++i) {
    shown_sum += tree.node(cut.shown[i]).size;
    if (i > 0) {
      EXPECT_GE(tree.node(cut.shown[i - 1]).size, tree.node(cut.shown[i]).size);
    }
  }
  // Shown and cut sizes must add up to the total: cutting may hide children but not lose bytes.
  EXPECT_EQ(shown_sum + static_cast<std::int64_t>(cut.more_size), total);

  // A top of 0 means no limit, and 25 is the edge where the limit equals the number of children,
  // so nothing is cut.
  for (std::uint64_t top : {0u, 25u, 100u}) {
    ChildSelection all = select_children(tree, 0, top);
    EXPECT_EQ(all.shown.size(), 25u);
    EXPECT_EQ(all.more_count, 0u);
    EXPECT_EQ(all.more_size, 0u);
  }
  // Index 5 is the file c4, a node without children, which gives an empty selection.
  EXPECT_TRUE(select_children(tree, 5, 20).shown.empty());
}

// The child list is newest first, so the three children of 10 bytes come out as z, y, x, the
// reverse of how they were added.
TEST(SelectChildren, EqualSizesKeepTheChildListOrderInShortLists) {
  ScanTree tree("/r", "r");
  for (const char* name : {"x", "y", "z"}) tree.add_child(0, name, EntryKind::File, 10, 1);
  tree.add_child(0, "big", EntryKind::File, 11, 1);
  EXPECT_EQ(names(tree, select_children(tree, 0, 0)), (std::vector<std::string>{"big", "z", "y", "x"}));
}

// The walk of a view as lines: the level, the name, "+" when its children
// are shown, and after them "more N/size" when some were cut off.
struct Outline {
  const ScanTree& tree;
  std::vector<std::string> lines;

  // A null children pointer means that the node isn't expanded; an expanded node without children
  // still gets a selection, an empty one, and so a "+".
  void enter(std::uint32_t index, std::uint64_t level, bool last, const ChildSelection* children) {
    lines.push_back(std::to_string(level) + " " + std::string(tree.name(index)) + (children ? " +" : "") +
                    (last ? " last" : ""));
  }
  // Runs after the node's children, so the "more" line follows everything below them, at the level
  // of the parent.
  void leave(std::uint32_t index, std::uint64_t level, const ChildSelection& children) {
    if (children.more_count != 0) {
      lines.push_back(std::to_string(level) + " " + std::string(tree.name(index)) + " more " +
                      std::to_string(children.more_count) + "/" + std::to_string(children.more_size));
    }
  }
};

std::vector<std::string> outline(const ScanTree& tree, ViewOptions options, bool list_start = false) {
  Outline visitor{tree, {}};
  walk_view(tree, 0, options, list_start, visitor);
  return visitor.lines;
}

TEST(WalkView, ShowsFoldersWithinTheDepthOnly) {
  ScanTree tree("/data", "data");
  test::fill_example_tree(tree);
  struct Case {
    std::string label;
    ViewOptions options;
    bool list_start;
    std::vector<std::string> lines;
  };
  // A child is "last" only if nothing follows it. With a top of 2, Photos ends the shown list but
  // isn't marked, as the root's "more" entry comes after it. That entry counts the small-file
  // group and the denied folder, 1,234,567 + 0 bytes. The start node itself is marked last in each
  // case.
  const Case cases[] = {
      {"depth 0", {0, 20}, false, {"0 data last"}},
      {"depth 0, start listed", {0, 2}, true,
       {"0 data + last", "1 Videos", "1 Photos", "0 data more 2/1234567"}},
      {"depth 2, top 2: the years are at the limit", {2, 2}, false,
       {"0 data + last", "1 Videos +", "2 clips", "2 movies last", "1 Photos +", "2 2023", "2 2022",
        "1 Photos more 1/100000000", "0 data more 2/1234567"}},
      // A denied folder inside the limit shows its (empty) children; a group
      // of small files never has any.
      {"depth 1, all", {1, 0}, false,
       {"0 data + last", "1 Videos", "1 Photos", "1 \xE2\x80\xA6", "1 System Volume Information last"}},
      {"depth 2, all", {2, 0}, false,
       {"0 data + last", "1 Videos +", "2 clips", "2 movies last", "1 Photos +", "2 2023", "2 2022", "2 2021 last",
        "1 \xE2\x80\xA6", "1 System Volume Information + last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outline(tree, c.options, c.list_start), c.lines);
  }
}

// Hidden space expands because it has a child, while Unreadable, also hidden, has none and gets no
// "+". The link and the mount tie at 1 byte, so the link, added later, comes first.
TEST(WalkView, OnlyFoldersAndHiddenNodesWithChildrenExpand) {
  ScanTree tree("/r", "r");
  std::uint32_t hidden = tree.add_child(0, "Hidden space", EntryKind::Hidden, 5, 0);
  tree.add_child(hidden, "Unreadable", EntryKind::Hidden, 5, 0);
  tree.add_child(0, "m", EntryKind::Mount, 1, 0);
  tree.add_child(0, "l", EntryKind::Link, 1, 0);
  EXPECT_EQ(outline(tree, {5, 0}),
            (std::vector<std::string>{"0 r + last", "1 Hidden space +", "2 Unreadable last", "1 l", "1 m last"}));
}

// Runs `body` on a thread with a small stack, as deep trees would overflow
// any recursion on it.
void on_small_stack(std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // With 256 KiB, the 100,000 levels of the next test leave under 3 bytes of stack per level, so
  // one call frame per level can't fit.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // needs; the body travels through the void pointer.
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  // The thread uses body through a pointer to this function's parameter, so it must finish before
  // the function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(WalkView, DeepTreesNeedNoDeepStack) {
  on_small_stack([] {
    const std::uint32_t levels = 100'000;
    ScanTree tree("/r", "r");
    std::uint32_t node = 0;
    for (std::uint32_t i = 0; i < levels; ++i) node = tree.add_child(node, "d", EntryKind::Folder, 4096, 0);
    // The totals climb 100,000 parents on the same small stack, so add_totals must not recurse
    // either.
    tree.add_totals(node, 4096, 1);
    struct Deepest {
      std::uint64_t level = 0, entered = 0, left = 0;
      void enter(std::uint32_t, std::uint64_t l, bool, const ChildSelection*) {
        level = std::max(level, l);
        ++entered;
      }
      void leave(std::uint32_t, std::uint64_t, const ChildSelection&) { ++left; }
    } deepest;
    // The largest depth and a top of 0 lift both limits, so every node is visited. The counts
    // below are levels + 1 because the start node is entered too, at level 0.
    walk_view(tree, 0, {UINT64_MAX, 0}, false, deepest);
    EXPECT_EQ(deepest.level, levels);
    EXPECT_EQ(deepest.entered, levels + 1u);
    EXPECT_EQ(deepest.left, levels + 1u);  // every folder, the empty bottom one too
  });
}

TEST(Output, DeepTreesRenderWithoutDeepStack) {
  on_small_stack([] {
    // Output grows with the square of the depth; this is deep enough for any
    // recursion to overflow the small stack.
    const std::uint32_t levels = 3000;
    ScanTree tree("/r", "r");
    std::uint32_t node = 0;
    for (std::uint32_t i = 0; i < levels; ++i) node = tree.add_child(node, "d", EntryKind::Folder, 0, 0);
    std::string text;
    // The folders are all empty, so 1 is passed as the base directly, as a total of 0 can't serve.
    render_text_tree(text, tree, 0, {UINT64_MAX, 0}, 1);
    // One row per folder below the root, which has no row itself.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), levels);
    std::string json;
    JsonWriter writer(json);
    write_view_json(tree, 0, {UINT64_MAX, 0}, writer);
    EXPECT_EQ(json.back(), '}');
    // The JSON has one object per node and, unlike the text, includes the start node, hence the
    // extra one. The names contain no braces that could upset the count.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), levels + 1);
  });
}

}  // namespace
}  // namespace hsc
