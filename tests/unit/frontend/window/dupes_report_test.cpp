#include "frontend/window/dupes_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hsc::app {
namespace {

TEST(SpaceToReclaim, EveryCopysSpaceButTheLargest) {
  const struct {
    std::vector<std::uint64_t> disks;
    std::uint64_t reclaim;
  } cases[] = {
      {{}, 0},
      {{4096}, 0},
      {{4096, 4096, 4096}, 8192},
      {{8192, 4096}, 4096},  // a sparse or compressed copy gives back less
      {{0, 4096}, 0},        // data held in the inode: nothing to give back
  };
  for (const auto& c : cases) EXPECT_EQ(space_to_reclaim(c.disks), c.reclaim);
}

PlanCopy copy(std::vector<std::string> names, std::uint64_t disk, std::int64_t modified = 100) {
  return {std::move(names), modified, 1, 0, disk};
}

// Three groups of a search of /s: p (three copies, the second of two
// names), q (two copies), r (two copies).
std::vector<PlanGroup> searched() {
  return {
      {100, {copy({"/s/a/p"}, 4096), copy({"/s/b/p", "/s/z/p"}, 4096), copy({"/s/c/p"}, 4096)}, 0},
      {60, {copy({"/s/a/q"}, 4096), copy({"/s/d/q"}, 4096)}, 0},
      {50, {copy({"/s/e/r1"}, 4096, 50), copy({"/s/e/r2"}, 4096)}, 0},
  };
}

// Each copy's names joined by "+", the kept one marked; "|" ends a group.
std::vector<std::string> flat(const std::vector<PlanGroup>& plan) {
  std::vector<std::string> out;
  for (const PlanGroup& g : plan) {
    for (std::size_t c = 0; c < g.copies.size(); ++c) {
      std::string all;
      for (const std::string& n : g.copies[c].paths) all += (all.empty() ? "" : "+") + n;
      out.push_back(c == g.keep ? all + " (kept)" : all);
    }
    out.push_back("|");
  }
  return out;
}

TEST(PlanAfter, CopiesGoJoinAndComeBackAsANewSearchWouldFindThem) {
  CopyChanges changes;
  EXPECT_EQ(flat(plan_after(searched(), changes, '/')),
            (std::vector<std::string>{"/s/a/p (kept)", "/s/b/p+/s/z/p", "/s/c/p", "|", "/s/a/q (kept)", "/s/d/q", "|",
                                      "/s/e/r1 (kept)", "/s/e/r2", "|"}));
  // One name of a file of two names goes: the file stays a copy. A folder
  // goes with what it holds, and q is left with one copy: no group. The
  // kept copy is chosen again among what is left (r1 is the oldest).
  changes.gone = {"/s/z/p", "/s/d", "/s/a/p"};
  EXPECT_EQ(flat(plan_after(searched(), changes, '/')),
            (std::vector<std::string>{"/s/b/p (kept)", "/s/c/p", "|", "/s/e/r1 (kept)", "/s/e/r2", "|"}));
  // A name that only starts like a folder gone is not in it.
  changes.gone = {"/s/e/r"};
  EXPECT_EQ(flat(plan_after(searched(), changes, '/')).size(), 10u);
  // r2 made a link to r1: one file of two names, no group; and d back.
  changes.gone = {"/s/z/p", "/s/a/p"};
  changes.joined.push_back({{"/s/e/r2"}, "/s/e/r1"});
  EXPECT_EQ(flat(plan_after(searched(), changes, '/')),
            (std::vector<std::string>{"/s/b/p (kept)", "/s/c/p", "|", "/s/a/q (kept)", "/s/d/q", "|"}));
}

TEST(DupesReport, TotalsAreSpaceOnDiskPerCopyAndPerFolder) {
  std::vector<PlanGroup> plan = searched();
  plan[0].copies[2].disk = 8192;  // c/p takes more: p gives back 4096 + 4096
  DupesReport report = make_dupes_report(plan, 1, 2, "/s", "/s/");
  ASSERT_EQ(report.groups.size(), 3u);
  EXPECT_EQ(report.groups[0].paths, (std::vector<std::string>{"/s/a/p", "/s/b/p", "/s/c/p"}));
  EXPECT_EQ(report.groups[0].also[1], (std::vector<std::string>{"/s/z/p"}));
  EXPECT_EQ(report.groups[0].reclaim, 8192u);
  EXPECT_EQ(report.reclaim, 8192u + 4096 + 4096);
  EXPECT_EQ(report.files, 7u);
  // Folder a holds one copy of p and of q, each with a copy elsewhere:
  // both can go. Folder e holds the whole group r: one of it stays.
  auto folder = [&](const std::string& name) -> std::uint64_t {
    for (const ReclaimFolder& f : report.folders) {
      if (f.name == name) return f.reclaim;
    }
    return ~std::uint64_t{0};
  };
  EXPECT_EQ(folder("a"), 8192u);
  EXPECT_EQ(folder("c"), 8192u);
  EXPECT_EQ(folder("e"), 4096u);
  EXPECT_EQ(folder("/s"), report.reclaim);
}

}  // namespace
}  // namespace hsc::app
