#include <gtest/gtest.h>

#include "frontend/window/http_server.h"

namespace hsc::app {
namespace {

TEST(IdleRule, EndsOnlyAfterThePageHasGoneQuiet) {
  using std::chrono::seconds;
  struct Case {
    bool any_request, goodbye;
    seconds since;
    bool ends;
  };
  const Case cases[] = {
      {false, false, seconds(30), false},  // the browser is still starting
      {false, false, seconds(119), false},
      {false, false, seconds(120), true},  // nobody ever came
      {true, false, seconds(2), false},
      {true, false, seconds(60), false},   // a hidden tab polls once a minute
      {true, false, seconds(74), false},
      {true, false, seconds(75), true},
      {true, true, seconds(4), false},     // a reload comes back within this
      {true, true, seconds(5), true},
  };
  IdleRule rule;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.any_request << c.goodbye << " " << c.since.count() << " s");
    EXPECT_EQ(rule.should_end(c.any_request, c.goodbye, c.since), c.ends);
  }
}

}  // namespace
}  // namespace hsc::app
