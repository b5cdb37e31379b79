// The window's state says which way the scan of a volume's root went, as the
// agent's stream of entries said it: while the scan runs and once it is done.
#include <gtest/gtest.h>

#include <string>

#include "fake_agent.h"
#include "frontend/window/routes.h"

namespace hsc::app {
namespace {

using test::FakeAgent;

const std::string SECRET = "00112233445566778899aabbccddeeff0011223344556677";
const std::string TOKEN = "ffeeddccbbaa99887766554433221100ffeeddccbbaa9988";

// Plays one canned agent stream through a whole scan and returns the state's body. Waiting for the
// jobs comes before the GET, since a state read earlier could still show the scan running.
std::string state_after_scan(const std::string& stream) {
  // The factory captures the stream by value, so it holds its own copy of the text.
  WindowState state{WindowOptions{[stream]() -> std::unique_ptr<ChildSet> {
                                    auto agent = std::make_unique<FakeAgent>();
                                    agent->list_output = stream;
                                    return agent;
                                  },
                                  [](const std::string&) { return true; },
                                  [](const std::string& folder) { return folder + "/"; }, 2,
                                  [](const std::string&) -> std::optional<std::uint64_t> { return std::nullopt; }}};
  Routes routes{state, SECRET, TOKEN, 40123};
  auto call = [&](const std::string& method, const std::string& route) {
    // The secret leads the path of both calls, while the token goes with POST only; a GET sends it
    // empty.
    return routes.handle({method, "/" + SECRET + route, "127.0.0.1:40123", "", method == "POST" ? TOKEN : ""});
  };
  // %2F decodes to a slash, so the folder is /data, the root named in the stream's first record.
  EXPECT_EQ(call("POST", "/api/scan?folder=%2Fdata").status, 200);
  state.wait_for_jobs();
  return call("GET", "/api/state").body;
}

TEST(WindowScanWay, TheStateSaysWhichWayTheScanWent) {
  const std::string head = "E\td\t0\t0\t0\t0\t1\t0\t0\t/data\nP\t0\t0\t100000\n";
  const std::string tail = "L\t0\t1\nE\tf\t1000\t1000\t0\t0\t1\t0\t0\tnotes\nP\t1\t1000\t100000\nD\n";
  struct Case {
    std::string way;  // the W record's text; none when empty
    std::string shown;
  };
  const Case cases[] = {
      {"read the file table", "\"way\":\"read the file table\""},
      {"walked the folders: a record torn by a write, record 1234",
       "\"way\":\"walked the folders: a record torn by a write, record 1234\""},
      {"", "\"way\":\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    // An empty way adds no W record at all, not one with empty text; otherwise the record lands
    // between head's P and tail's L.
    std::string body = state_after_scan(head + (c.way.empty() ? "" : "W\t" + c.way + "\n") + tail);
    EXPECT_NE(body.find("\"state\":\"done\""), std::string::npos) << body;
    // The closing quote is part of the match, so a cut or lengthened text fails.
    EXPECT_NE(body.find(c.shown), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace hsc::app
