/*
 * Checks what a request must show before the window answers it: a secret in its path, a loopback
 * host with the right port, and no foreign origin. make_secret makes the secret as random hex
 * text, and same_secret compares two of them whole. check_request brings the conditions together
 * and gives back the route that follows the secret, or nothing when one of them fails.
 */
#include "frontend/window/guard.h"

#include <gtest/gtest.h>

#include <set>

namespace hsc::app {
namespace {

constexpr std::string_view SECRET = "0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(Guard, SecretsAreLongFreshAndHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::optional<std::string> s = make_secret();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), 48u);  // 192 bits
    EXPECT_EQ(s->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*s);
  }
  // With 192 random bits, two equal secrets among 20 would not come about by chance, so a smaller
  // set means they are not random.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Guard, SameSecretComparesWholeTexts) {
  EXPECT_TRUE(same_secret(SECRET, SECRET));
  EXPECT_FALSE(same_secret(SECRET, SECRET.substr(0, 47)));
  EXPECT_FALSE(same_secret(SECRET, std::string(SECRET.substr(0, 47)) + "0"));
  EXPECT_FALSE(same_secret(SECRET, ""));
  EXPECT_TRUE(same_secret("", ""));
}

TEST(Guard, HostMustBeLoopbackWithOurPort) {
  struct Case {
    std::string_view host;
    bool allowed;
  };
  // The host is matched as text: 04321 is the same number as 4321 but is refused, as is an address
  // without its port or with more text before or after it.
  const Case cases[] = {
      {"127.0.0.1:4321", true},       {"localhost:4321", true},      {"127.0.0.1:4322", false},
      {"127.0.0.1", false},           {"evil.example:4321", false},  {"localhost.evil.example:4321", false},
      {"127.0.0.1.nip.io:4321", false}, {"", false},                 {"[::1]:4321", false},
      {"x127.0.0.1:4321", false},     {"127.0.0.1:04321", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(host_allowed(c.host, 4321), c.allowed);
  }
}

TEST(Guard, RequestsNeedTheSecretAsTheFirstPathStep) {
  const std::string s(SECRET);
  struct Case {
    std::string target, host, origin;
    std::optional<std::string> route;
  };
  // The route keeps its leading slash and its query. An empty origin passes; one that is given has
  // to name this very address.
  const Case cases[] = {
      {"/" + s + "/", "127.0.0.1:80", "", "/"},
      {"/" + s + "/api/state?x=1", "localhost:80", "", "/api/state?x=1"},
      {"/" + s + "/api/scan", "127.0.0.1:80", "http://127.0.0.1:80", "/api/scan"},
      {"/" + s, "127.0.0.1:80", "", std::nullopt},
      {"/", "127.0.0.1:80", "", std::nullopt},
      {"/api/state", "127.0.0.1:80", "", std::nullopt},
      {"/" + s.substr(0, 47) + "/api/state", "127.0.0.1:80", "", std::nullopt},
      {"/" + s.substr(0, 47) + "x/api/state", "127.0.0.1:80", "", std::nullopt},
      {"/" + s + "x/api/state", "127.0.0.1:80", "", std::nullopt},
      {"//" + s + "/", "127.0.0.1:80", "", std::nullopt},
      {"/" + s + "/", "evil.example:80", "", std::nullopt},
      {"/" + s + "/api/scan", "127.0.0.1:80", "http://evil.example", std::nullopt},
      {"/" + s + "/api/scan", "127.0.0.1:80", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.host + " " + c.origin);
    EXPECT_EQ(check_request(c.target, c.host, c.origin, s, 80), c.route);
  }
  // same_secret finds two empty texts equal, so // would pass here unless an empty secret is
  // refused on its own.
  EXPECT_EQ(check_request("//", "127.0.0.1:80", "", "", 80), std::nullopt) << "an empty secret lets nobody in";
}

}  // namespace
}  // namespace hsc::app
