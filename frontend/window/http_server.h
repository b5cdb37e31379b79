// The window's HTTP server: one thread, loopback only, answering every
// request through one handler. It ends on Ctrl-C, or when the page has not
// been heard from for a while.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "frontend/window/routes.h"

namespace hsc::app {

// When the server ends by itself. The page asks for its state every second
// while it is open; a browser may slow the timers of a tab in the background
// to one a minute, so silence must last longer than that. A page that is
// closed says goodbye, and then a short wait is enough.
struct IdleRule {
  std::chrono::seconds before_first{120};  // for the browser to start
  std::chrono::seconds after_last{75};
  std::chrono::seconds after_goodbye{5};

  // True when the server should end: `since` is the time since the last
  // request (or since the start, with no request yet).
  bool should_end(bool any_request, bool goodbye, std::chrono::steady_clock::duration since) const {
    if (!any_request) return since >= before_first;
    return since >= (goodbye ? after_goodbye : after_last);
  }
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Listens on 127.0.0.1 at a port the system chooses; throws on failure.
  explicit HttpServer(Handler handler);
  ~HttpServer();
  unsigned port() const;

  // Serves until Ctrl-C or the idle rule ends it.
  void run(const IdleRule& idle);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hsc::app
