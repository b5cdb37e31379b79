// Who may use the window: only a page that knows the secret, reached by the
// loopback address. Every request passes `check_request` before any route.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hsc::app {

// A fresh secret of 192 bits from the system's random source, as 48
// lowercase hexadecimal digits; nothing when that source fails.
std::optional<std::string> make_secret();

// Equal texts, compared in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

// True when a Host header names this server: 127.0.0.1 or localhost with our
// port. Any other name (a site's, by DNS rebinding) is refused.
bool host_allowed(std::string_view host, unsigned port);

// The route of a request, "/" and what follows the secret, when the target
// starts with "/<secret>/", the Host header is ours and an Origin header, if
// any, is this server; nothing otherwise.
std::optional<std::string> check_request(std::string_view target, std::string_view host, std::string_view origin,
                                         std::string_view secret, unsigned port);

}  // namespace hsc::app
