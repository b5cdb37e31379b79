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
  EXPECT_EQ(shown_sum + static_cast<std::int64_t>(cut.more_size), total);

  for (std::uint64_t top : {0u, 25u, 100u}) {
    ChildSelection all = select_children(tree, 0, top);
    EXPECT_EQ(all.shown.size(), 25u);
    EXPECT_EQ(all.more_count, 0u);
    EXPECT_EQ(all.more_size, 0u);
  }
  EXPECT_TRUE(select_children(tree, 5, 20).shown.empty());
}

TEST(SelectChildren, EqualSizesKeepTheChildListOrderInShortLists) {
  ScanTree tree("/r", "r");
  for (const char* name : {"x", "y", "z"}) tree.add_child(0, name, EntryKind::File, 10, 1);
  tree.add_child(0, "big", EntryKind::File, 11, 1);
  EXPECT_EQ(names(tree, select_children(tree, 0, 0)), (std::vector<std::string>{"big", "z", "y", "x"}));
}

TEST(BuildView, ExpandsFoldersWithinTheDepthOnly) {
  ScanTree tree("/data", "data");
  test::fill_example_tree(tree);
  ViewNode shallow = build_view(tree, 0, {0, 20}, 0);
  EXPECT_EQ(shallow.name, "/data");
  EXPECT_FALSE(shallow.children);
  EXPECT_FALSE(shallow.more);

  ViewNode view = build_view(tree, 0, {2, 2}, 0);
  ASSERT_TRUE(view.children);
  ASSERT_EQ(view.children->size(), 2u);
  EXPECT_EQ((*view.children)[0].name, "Videos");
  ASSERT_TRUE(view.more);
  EXPECT_EQ(view.more->count, 2u);
  EXPECT_EQ(view.more->size, 1'234'567u);
  const ViewNode& photos = (*view.children)[1];
  ASSERT_TRUE(photos.children);
  for (const ViewNode& year : *photos.children) EXPECT_FALSE(year.children);  // at the limit

  ViewNode deeper = build_view(tree, 0, {3, 0}, 0);
  const ViewNode& svi = (*deeper.children)[3];
  EXPECT_EQ(svi.name, "System Volume Information");
  EXPECT_TRUE(svi.denied);
  ASSERT_TRUE(svi.children);  // a folder inside the limit: present and empty
  EXPECT_TRUE(svi.children->empty());
  const ViewNode& group = (*deeper.children)[2];
  EXPECT_EQ(group.kind, "small_files");
  EXPECT_FALSE(group.children);
}

TEST(BuildView, OnlyFoldersAndHiddenNodesWithChildrenExpand) {
  ScanTree tree("/r", "r");
  std::uint32_t hidden = tree.add_child(0, "Hidden space", EntryKind::Hidden, 5, 0);
  tree.add_child(hidden, "Unreadable", EntryKind::Hidden, 5, 0);
  tree.add_child(0, "m", EntryKind::Mount, 1, 0);
  tree.add_child(0, "l", EntryKind::Link, 1, 0);
  ViewNode view = build_view(tree, 0, {5, 0}, 0);
  for (const ViewNode& child : *view.children) {
    SCOPED_TRACE(child.name);
    EXPECT_EQ(child.children.has_value(), child.name == "Hidden space");
  }
  const ViewNode& unreadable = (*(*view.children)[0].children)[0];
  EXPECT_EQ(unreadable.kind, "hidden");
  EXPECT_FALSE(unreadable.children);
}

// Runs `body` on a thread with a small stack, as deep trees would overflow
// any recursion on it.
void on_small_stack(std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(BuildView, DeepTreesNeedNoDeepStack) {
  on_small_stack([] {
    const std::uint32_t levels = 100'000;
    ScanTree tree("/r", "r");
    std::uint32_t node = 0;
    for (std::uint32_t i = 0; i < levels; ++i) node = tree.add_child(node, "d", EntryKind::Dir, 4096, 0);
    tree.add_totals(node, 4096, 1);
    ViewNode view = build_view(tree, 0, {UINT64_MAX, 0}, 0);
    std::uint32_t depth = 0;
    for (const ViewNode* v = &view; v->children && !v->children->empty(); v = &(*v->children)[0]) ++depth;
    EXPECT_EQ(depth, levels);
  });
}

TEST(Output, DeepTreesRenderWithoutDeepStack) {
  on_small_stack([] {
    // Output grows with the square of the depth; this is deep enough for any
    // recursion to overflow the small stack.
    const std::uint32_t levels = 3000;
    ScanTree tree("/r", "r");
    std::uint32_t node = 0;
    for (std::uint32_t i = 0; i < levels; ++i) node = tree.add_child(node, "d", EntryKind::Dir, 0, 0);
    std::string text;
    render_text_tree(text, tree, 0, {UINT64_MAX, 0}, 1, "", 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), levels);
    std::string json;
    JsonWriter writer(json);
    write_view_json(build_view(tree, 0, {UINT64_MAX, 0}, 0), writer);
    EXPECT_EQ(json.back(), '}');
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), levels + 1);
  });
}

}  // namespace
}  // namespace hsc
