// The model of a real folder, read from the built agent, against what find
// and du say of the same folder: every file once per name, its bytes once per
// file, links and other file systems left out, a folder that cannot be read
// marked.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "frontend/model/entry_reader.h"
#include "support/fixture.h"
#include "support/run.h"

namespace hsc::app {
namespace {

using test::TempDir;

std::optional<HeldTree> model_of(const std::string& folder, const test::RunOptions& options = {}) {
  test::RunResult agent = test::run({"--agent", "entries", folder}, options);
  EXPECT_EQ(agent.status, 0) << agent.err;
  EntryReader reader;
  std::size_t start = 0;
  for (std::size_t end; (end = agent.out.find('\n', start)) != std::string::npos; start = end + 1) {
    if (!reader.take(std::string_view(agent.out).substr(start, end - start))) break;
  }
  EXPECT_EQ(start, agent.out.size());
  std::optional<HeldTree> tree = reader.finish();
  EXPECT_TRUE(tree) << reader.error();
  return tree;
}

// What a shell command prints, as a number.
std::uint64_t number_from(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  char buffer[256] = {};
  std::size_t got = pipe ? std::fread(buffer, 1, sizeof buffer - 1, pipe) : 0;
  if (pipe) ::pclose(pipe);
  return std::stoull(std::string(buffer, got));
}

std::uint32_t child_named(const HeldTree& tree, std::uint32_t folder, std::string_view name) {
  for (std::uint32_t c : tree.children(folder)) {
    if (tree.name(c) == name) return c;
  }
  ADD_FAILURE() << "no " << name;
  return 0;
}

// Files inside and outside with several names, a sparse file, a link, a
// name that is not UTF-8 and, when the system lets us mount one, another
// file system inside.
struct Fixture {
  TempDir dir;
  std::string root = dir / "root";
  bool mounted = false;
  Fixture() {
    test::make_dirs(root + "/a/deeper");
    test::make_dirs(root + "/b");
    test::write_file(root + "/a/big", 300000);
    test::write_file(root + "/a/deeper/small", 10);
    EXPECT_EQ(::link((root + "/a/big").c_str(), (root + "/b/big-again").c_str()), 0);
    EXPECT_EQ(::link((root + "/a/big").c_str(), (root + "/a/deeper/big-third").c_str()), 0);
    test::write_file(dir / "outside", 50000);
    EXPECT_EQ(::link((dir / "outside").c_str(), (root + "/b/from-outside").c_str()), 0);
    test::write_sparse(root + "/sparse", 1 << 30);
    test::make_symlink("a/big", root + "/link-to-big");
    test::write_file(root + "/b/bad\xFF\xFEname", 4096);
    test::make_dirs(root + "/mnt");
    if (::geteuid() == 0 && ::mount("none", (root + "/mnt").c_str(), "tmpfs", 0, "size=1m") == 0) {
      mounted = true;
      test::write_file(root + "/mnt/on-another-volume", 100000);
    }
  }
  ~Fixture() {
    if (mounted) ::umount((root + "/mnt").c_str());
  }
};

TEST(ModelOnDisk, AgreesWithFindAndDu) {
  Fixture f;
  if (!f.mounted) std::printf("note: no file system could be mounted inside; that case is not tried\n");
  std::optional<HeldTree> tree = model_of(f.root);
  ASSERT_TRUE(tree);
  const HeldTree& t = *tree;
  const std::string& r = f.root;

  EXPECT_EQ(t.node(0).files, number_from("find '" + r + "' -xdev -type f -printf . | wc -c"));
  std::uint64_t folders = 0, links = 0;
  std::uint64_t all_names = 0;
  for (std::uint32_t i = 0; i < t.count(); ++i) {
    if (t.node(i).kind == NodeKind::Dir) ++folders;
    if ((t.node(i).flags & NODE_LINK) != 0) {
      ++links;
      all_names += t.node(i).size;
    }
  }
  // find counts the mount point among the folders; for us it is another
  // volume's root.
  EXPECT_EQ(folders + (f.mounted ? 1 : 0), number_from("find '" + r + "' -xdev -type d -printf . | wc -c"));
  EXPECT_EQ(links, 2u);  // big's second and third names
  EXPECT_EQ(t.node(0).size, number_from("du -s -x -B1 '" + r + "' | cut -f1"));
  EXPECT_EQ(t.node(0).size + all_names, number_from("du -s -x -l -B1 '" + r + "' | cut -f1"));
  EXPECT_EQ(t.node(0).apparent, number_from("du -s -x -b '" + r + "' | cut -f1"));
  for (const char* sub : {"a", "b"}) {
    SCOPED_TRACE(sub);
    EXPECT_EQ(t.node(child_named(t, 0, sub)).size, number_from("du -x -B1 --max-depth=1 '" + r + "' | grep '/" +
                                                                  sub + "$' | cut -f1"));
  }

  std::uint32_t big = child_named(t, child_named(t, 0, "a"), "big");
  EXPECT_EQ(t.node(big).links, 3u);
  struct stat st;
  ASSERT_EQ(::stat((r + "/a/big").c_str(), &st), 0);
  EXPECT_EQ(t.node(big).file_id, st.st_ino);
  EXPECT_EQ(t.device(), st.st_dev);
  EXPECT_EQ(t.node(big).changed, st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec);
  EXPECT_EQ(t.node(big).modified, st.st_mtim.tv_sec);
  std::uint32_t sparse = child_named(t, 0, "sparse");
  EXPECT_EQ(t.node(sparse).apparent, 1u << 30);
  EXPECT_LT(t.node(sparse).size, 1u << 20);
  child_named(t, child_named(t, 0, "b"), "bad\xEF\xBF\xBD\xEF\xBF\xBDname");
  // Shown as what they are, never followed nor entered.
  std::uint32_t link = child_named(t, 0, "link-to-big");
  EXPECT_EQ(t.node(link).kind, NodeKind::Link);
  EXPECT_EQ(t.node(link).apparent, 5u);
  if (f.mounted) {
    std::uint32_t mount = child_named(t, 0, "mnt");
    EXPECT_EQ(t.node(mount).kind, NodeKind::Mount);
    EXPECT_EQ(t.node(mount).size, 0u);
    EXPECT_EQ(t.node(mount).end, mount + 1);
  }
}

TEST(ModelOnDisk, AFolderThatCannotBeReadIsMarked) {
  if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root, to run the agent as someone who may not read";
  TempDir dir;
  std::string root = dir / "root";
  test::make_dirs(root + "/locked");
  test::make_dirs(root + "/open");
  test::write_file(root + "/locked/secret", 5000);
  test::write_file(root + "/open/plain", 5000);
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
  std::optional<HeldTree> tree = model_of(root, {.uid = test::NOBODY});
  ::chmod((root + "/locked").c_str(), 0755);
  ASSERT_TRUE(tree);
  std::uint32_t locked = child_named(*tree, 0, "locked");
  EXPECT_EQ(tree->node(locked).flags & NODE_DENIED, NODE_DENIED);
  EXPECT_TRUE(tree->children(locked).empty());
  EXPECT_EQ(tree->node(child_named(*tree, 0, "open")).flags & NODE_DENIED, 0);
  EXPECT_EQ(tree->node(0).files, 1u);
}

}  // namespace
}  // namespace hsc::app
