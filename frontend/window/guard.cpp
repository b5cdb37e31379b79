/*
 * A request passes three gates in order: the Host header, the Origin header when there is one,
 * then the secret at the front of the target. Both headers go through the same host rule.
 */
#include "frontend/window/guard.h"

#include "frontend/platform/window_system.h"

namespace hsc::app {

std::optional<std::string> make_secret() { return random_hex(24); }

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // `volatile` keeps the compiler from ending the loop early once a difference is known.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

bool host_allowed(std::string_view host, unsigned port) {
  // With port 8080, "localhost:8080" leaves "localhost", while a host without a port is refused.
  std::string suffix = ":" + std::to_string(port);
  if (!host.ends_with(suffix)) return false;
  host.remove_suffix(suffix.size());
  return host == "127.0.0.1" || host == "localhost";
}

std::optional<std::string> check_request(std::string_view target, std::string_view host, std::string_view origin,
                                         std::string_view secret, unsigned port) {
  if (!host_allowed(host, port)) return std::nullopt;
  if (!origin.empty()) {
    constexpr std::string_view SCHEME = "http://";
    if (!origin.starts_with(SCHEME) || !host_allowed(origin.substr(SCHEME.size()), port)) return std::nullopt;
  }
  // The secret's own length, compared whole, so the time says nothing of
  // how much of it a guess got right.
  if (secret.empty() || target.size() < secret.size() + 2 || target[0] != '/' ||
      !same_secret(target.substr(1, secret.size()), secret) || target[secret.size() + 1] != '/') {
    return std::nullopt;
  }
  // Keeps the slash after the secret: with secret "ab", "/ab/x" gives "/x".
  return std::string(target.substr(secret.size() + 1));
}

}  // namespace hsc::app
