/*
 * Runs the whole search for equal files against a fake agent, which serves a prepared list and
 * answers hash requests from contents held in memory. The engine reads the list, sets aside names
 * it cannot rely on, asks for partial hashes of files that share a size, and for full hashes where
 * those leave doubt. The tests compare the groups found, and also the requests sent, the agents
 * started and how many requests were in flight. The later tests cover the plan that decides how
 * many hashers run and how far ahead they are fed.
 */
#include "frontend/dupes/dupe_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fake_agent.h"
#include "frontend/dupes/hash_pool.h"

namespace hsc::app::test {
namespace {

using Groups = std::vector<std::vector<std::string>>;

// Turns the index form of the result into sorted paths, as the order of groups and members is not
// part of what is tested. The members of group g lie from starts[g] up to, not including, starts[g
// + 1], so starts has one entry more than there are groups.
Groups groups_of(const DupeResult& r) {
  Groups out;
  for (std::size_t g = 0; g < r.groups.count(); ++g) {
    std::vector<std::string> paths;
    for (std::uint32_t p = r.groups.starts[g]; p < r.groups.starts[g + 1]; ++p) {
      paths.push_back(r.candidates.path(r.groups.members[p]));
    }
    std::sort(paths.begin(), paths.end());
    out.push_back(paths);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const std::string BIG(200000, 'b');
// Same size as BIG with one byte changed, so size alone cannot tell the two apart.
std::string big_changed_at(std::size_t at) {
  std::string s = BIG;
  s[at] = 'c';
  return s;
}

// With the default file id of 0, each name counts as a file of its own; hard links need an equal
// device and a file id that is not 0.
struct File {
  std::string path, content;
  std::uint64_t device = 0, file_id = 0;
  bool readable = true;
};

// A walk of /r listing these names, and hashers that read them.
void walk(FakeAgent& agent, const std::vector<File>& files, bool complete = true) {
  for (const File& f : files) {
    agent.list_output += file_record(f.content.size(), f.device, f.file_id, f.path);
    // An unreadable file is still listed, but the agent has no content for it, as if it had gone
    // after the walk.
    if (f.readable) agent.files[f.path] = f.content;
  }
  agent.list_output += "P\t" + std::to_string(files.size()) + "\t0\n";
  // Without the D record the engine has to treat the list as cut short.
  if (complete) agent.list_output += "D\n";
}

TEST(DupeEngine, GroupsByContent) {
  const std::string FFFD = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::vector<File> files;
    Groups expected;
    std::uint64_t skipped = 0, unreadable = 0;
  };
  // Most contents have four bytes, so that files reach the hashing stage instead of being parted
  // by size. In the hard link case /r/c is there for that reason: it gives the size a second real
  // file. A doubtful name counts as skipped unless a clean name of the same file is listed, which
  // is why the U+FFFD cases expect 2 and then 0. In the last case big3 differs halfway in and big4
  // at its first byte.
  const Case cases[] = {
      {"twins, a near miss and other sizes",
       {{"/r/a", "same"}, {"/r/b", "same"}, {"/r/c", "sane"}, {"/r/d", "other size"}, {"/r/e", "x"}},
       {{"/r/a", "/r/b"}}},
      {"a file whose only twin is its own hard link",
       {{"/r/a", "same", 5, 10}, {"/r/a2", "same", 5, 10}, {"/r/c", "diff"}},
       {}},
      {"names of one file count once, shown by the least",
       {{"/r/z", "same", 5, 10}, {"/r/m", "same", 5, 10}, {"/r/b", "same", 5, 11}},
       {{"/r/b", "/r/m"}}},
      {"equal file ids on other devices are other files",
       {{"/r/a", "same", 5, 10}, {"/r/b", "same", 6, 10}},
       {{"/r/a", "/r/b"}}},
      {"file id 0 is unknown: every name is a file",
       {{"/r/a", "same"}, {"/r/b", "same"}, {"/r/c", "same"}},
       {{"/r/a", "/r/b", "/r/c"}}},
      {"a name's own CR stays part of it",
       {{"/r/cr", "AAAA"}, {"/r/cr\r", "BBBB"}, {"/r/twin", "AAAA"}, {"/r/cr\r\r", "BBBB"}},
       {{"/r/cr", "/r/twin"}, {"/r/cr\r", "/r/cr\r\r"}}},
      {"names with U+FFFD are left out",
       {{"/r/x" + FFFD, "same"}, {"/r/y", "same"}, {"/r/z", "same"}, {"/r/w" + FFFD, "lone"}},
       {{"/r/y", "/r/z"}},
       2},
      {"a doubtful name of a file with a clean one is not needed",
       {{"/r/x" + FFFD, "same", 5, 10}, {"/r/x", "same", 5, 10}, {"/r/y", "same"}},
       {{"/r/x", "/r/y"}}},
      {"LF, TAB and backslash in names",
       {{"/r/new\nline", "same"}, {"/r/tab\there", "same"}, {"/r/back\\slash", "same"}, {"/r/\\n", "same"}},
       {{"/r/\\n", "/r/back\\slash", "/r/new\nline", "/r/tab\there"}}},
      {"files that cannot be read are left out",
       {{"/r/a", "same"}, {"/r/b", "same"}, {"/r/gone", "same", 0, 0, false}, {"/r/c", "xx"}, {"/r/d", "yy", 0, 0, false}},
       {{"/r/a", "/r/b"}},
       0,
       2},
      {"large files equal at both ends differ in the middle",
       {{"/r/big1", BIG}, {"/r/big2", BIG}, {"/r/big3", big_changed_at(100000)}, {"/r/big4", big_changed_at(0)}},
       {{"/r/big1", "/r/big2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAgent agent;
    walk(agent, c.files);
    DupeResult r = find_dupes(agent, {"/r", "/r/", 1, 2});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(groups_of(r), c.expected);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(r.unreadable, c.unreadable);
    // A request ends in CR LF, so a CR that belongs to the name is followed by another one and is
    // not lost. No request may carry U+FFFD, as such a path may not name the file.
    for (const std::string& request : agent.requests) {
      EXPECT_TRUE(request.ends_with("\r\n")) << request;
      EXPECT_EQ(request.find(FFFD), std::string::npos) << request;
    }
  }
}

TEST(DupeEngine, AsksPartialThenFullOnlyWhereNeeded) {
  FakeAgent agent;
  walk(agent, {{"/r/big1", BIG},
               {"/r/big2", BIG},
               {"/r/big3", std::string(200000, 'z')},
               {"/r/small1", "abc"},
               {"/r/small2", "abc"},
               {"/r/alone", "unique size"}});
  DupeResult r = find_dupes(agent, {"/r", "/r/", 1, 2});
  EXPECT_EQ(groups_of(r), (Groups{{"/r/big1", "/r/big2"}, {"/r/small1", "/r/small2"}}));
  std::vector<std::string> sorted = agent.requests;
  std::sort(sorted.begin(), sorted.end());
  // The three big files are asked for in part; big3 drops out there, so two full requests follow.
  // For the 3-byte files the partial hash is enough, and the file of a unique size is not asked
  // for at all. Sorting is needed because two hashers may send in any order.
  EXPECT_EQ(sorted, (std::vector<std::string>{
                        "f\t200000\t/r/big1\r\n", "f\t200000\t/r/big2\r\n", "p\t200000\t/r/big1\r\n",
                        "p\t200000\t/r/big2\r\n", "p\t200000\t/r/big3\r\n", "p\t3\t/r/small1\r\n",
                        "p\t3\t/r/small2\r\n"}));
}

TEST(DupeEngine, StartsOneListAndTheHashersAndFeedsThemAhead) {
  FakeAgent agent;
  std::vector<File> files;
  for (int i = 0; i < 300; ++i) files.push_back({"/r/f" + std::to_string(i), "same"});
  walk(agent, files);
  // The 5 is handed to the list command as the smallest size. The engine does not apply it again:
  // the listed files have 4 bytes and are still grouped.
  DupeResult r = find_dupes(agent, {"/r", "/r/", 5, 3});
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.groups.count(), 1u);
  EXPECT_EQ(r.groups.members.size(), 300u);
  // One list and three hashers: 300 files at 64 to a hasher would call for five, but the limit
  // given is three.
  ASSERT_EQ(agent.started.size(), 4u);
  EXPECT_EQ(agent.started[0], (std::vector<std::string>{"--agent", "dupes-list", "/r", "5"}));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(agent.started[i], (std::vector<std::string>{"--agent", "dupes-hash"}));
  EXPECT_GT(agent.most_in_flight, 1u);
  EXPECT_LE(agent.most_in_flight, 64u);
}

TEST(DupeEngine, FailuresOfTheAgent) {
  struct Case {
    const char* name;
    std::string stream, errors;
    int status;
    std::size_t replies_before_death;
    std::string expected;
  };
  const std::string two = file_record(4, 0, 0, "/r/a") + file_record(4, 0, 0, "/r/b");
  // When the agent fails, its own error text is reported, or its status if it said nothing; that
  // comes before any complaint about the missing end record. With status 0 the stream itself is
  // judged: D must be there, complete with its LF, and nothing may follow it. In the last case the
  // list is whole, and the hasher answers one of the two requests before it dies.
  const Case cases[] = {
      {"not a folder", "", "/r is not a folder\n", 1, SIZE_MAX, "/r is not a folder"},
      {"the list dies part way", two.substr(0, 20), "hoardscanner: internal error: boom\n", 101, SIZE_MAX,
       "hoardscanner: internal error: boom"},
      {"dies without a word", two, "", 134, SIZE_MAX, "the agent failed (status 134)"},
      {"the list ends without D", two + "P\t2\t8\n", "", 0, SIZE_MAX, "the agent's list ended before its end record"},
      {"a last line without its LF", two + "D", "", 0, SIZE_MAX, "the agent's list ended before its end record"},
      {"records after D", two + "D\n" + two, "", 0, SIZE_MAX, "the agent wrote on after the end of its list"},
      {"a record of no known kind", "Q\t1\n" + two + "D\n", "", 0, SIZE_MAX,
       "the agent gave a record of an unknown kind"},
      {"a broken F record", "F\t4\t0\t0\n" + two + "D\n", "", 0, SIZE_MAX,
       "the agent gave a candidate record that cannot be read"},
      {"a hasher dies part way", two + "D\n", "", 0, 1,
       "the agent stopped answering (status 101): hoardscanner: internal error: a worker failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAgent agent;
    agent.list_output = c.stream;
    agent.list_errors = c.errors;
    agent.list_status = c.status;
    agent.files = {{"/r/a", "same"}, {"/r/b", "same"}};
    agent.replies_before_death = c.replies_before_death;
    // One hasher, so both requests go to the one that dies and no other can answer in its place.
    DupeResult r = find_dupes(agent, {"/r", "/r/", 1, 1});
    EXPECT_EQ(r.error, c.expected);
  }
}

TEST(DupeEngine, PathsKeepTheirWholeTextWhateverThePrefix) {
  // A path that does not start with the expected prefix is kept whole.
  FakeAgent agent;
  walk(agent, {{"/r/a", "same"}, {"/elsewhere/b", "same"}});
  DupeResult r = find_dupes(agent, {"/r", "/r/", 1, 1});
  EXPECT_EQ(groups_of(r), (Groups{{"/elsewhere/b", "/r/a"}}));
}

}  // namespace
}  // namespace hsc::app::test

namespace hsc::app::test {
namespace {

TEST(HashPlan, RemoteVolumesGetMoreHashersFedFurtherAhead) {
  struct Case {
    unsigned processors;
    bool remote;
    HashPlan expected;
  };
  // The fields are hashers, queued requests and queued bytes. An unknown processor count of 0 is
  // taken as 1. A remote volume gets four times the hashers, requests and bytes: 2 processors give
  // 8 hashers, 256 requests and 32 MiB.
  const Case cases[] = {
      {0, false, {1, 64, 8 << 20}},
      {2, false, {2, 64, 8 << 20}},
      {16, false, {16, 64, 8 << 20}},
      {0, true, {4, 256, 32 << 20}},
      {2, true, {8, 256, 32 << 20}},
  };
  for (const Case& c : cases) {
    HashPlan plan = plan_hashing(c.processors, c.remote);
    EXPECT_EQ(plan.hashers, c.expected.hashers) << c.processors << " " << c.remote;
    EXPECT_EQ(plan.max_queued, c.expected.max_queued) << c.processors << " " << c.remote;
    EXPECT_EQ(plan.max_queued_bytes, c.expected.max_queued_bytes) << c.processors << " " << c.remote;
  }
}

TEST(HashPlan, OneHasherPerWindowOfWork) {
  const HashPlan local = plan_hashing(4, false), remote = plan_hashing(4, true);
  struct Case {
    const HashPlan& plan;
    std::size_t files;
    unsigned expected;
  };
  // Files divided by max_queued, rounded up, at least 1 and at most the plan's hashers. 65 files
  // at 64 each need 2; 10000 would need 157 locally and 40 remotely, and are held to 4 and 16.
  const Case cases[] = {
      {local, 0, 1},    {local, 1, 1},    {local, 64, 1},    {local, 65, 2},
      {local, 256, 4},  {local, 10000, 4}, {remote, 256, 1},  {remote, 257, 2},
      {remote, 10000, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(hashers_for(c.plan, c.files), c.expected) << c.files;
}

TEST(DupeEngine, StartsHashersForTheWorkAndTheVolume) {
  struct Case {
    const char* name;
    int files;
    bool remote;
    std::size_t hashers;
    std::size_t most_in_flight_above, most_in_flight_at_most;
  };
  // The remote row has 3 processors, so at most 12 hashers, though 4000 files at 256 each would
  // ask for 16. At least 64 requests must be in flight there at some moment, which shows that the
  // deeper remote window is in use.
  const Case cases[] = {
      {"a few files need one hasher", 10, false, 1, 1, 64},
      {"no twins still start one during the walk", 0, false, 1, 0, 0},
      {"a remote volume: more of them, deeper", 4000, true, 12, 64, 256},
  };
  for (const Case& c : cases) {
    FakeAgent agent;
    std::vector<File> files;
    for (int i = 0; i < c.files; ++i) files.push_back({"/r/f" + std::to_string(i), "same"});
    // Its size matches no other file, so it is never hashed; with no twins at all the number in
    // flight stays 0, although one hasher was started.
    files.push_back({"/r/single", "a different size"});
    walk(agent, files);
    DupeOptions options{"/r", "/r/", 1, 3};
    options.remote = c.remote;
    DupeResult r = find_dupes(agent, options);
    ASSERT_EQ(r.error, "") << c.name;
    EXPECT_EQ(r.groups.count(), c.files > 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(agent.started.size(), 1 + c.hashers) << c.name;
    EXPECT_GE(agent.most_in_flight, c.most_in_flight_above) << c.name;
    EXPECT_LE(agent.most_in_flight, c.most_in_flight_at_most) << c.name;
  }
}

}  // namespace
}  // namespace hsc::app::test
