// The window's requests: any bytes a connection may send go through the
// HTTP parser as the server configures it, and whatever parses goes through
// the guard and the routes, query decoding included. Nothing may crash, and
// a request the guard refuses must get 403 and nothing else.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/window/guard.h"
#include "frontend/window/routes.h"

namespace {

namespace http = boost::beast::http;
using namespace hsc::app;

const std::string SECRET(48, 'a');
const std::string TOKEN(48, 'b');
constexpr unsigned PORT = 40123;

// No agent can start: a scan the fuzzer manages to ask for fails at once.
struct NoAgent final : ChildSet {
  std::string none;
  std::error_code start(const std::vector<std::string>&, bool, ChildId&) override {
    return std::make_error_code(std::errc::operation_not_permitted);
  }
  void send(ChildId, std::string_view) override {}
  void close_input(ChildId) override {}
  bool wait(int) override { return false; }
  std::string& output(ChildId) override { return none; }
  const std::string& errors(ChildId) const override { return none; }
  bool ended(ChildId) const override { return true; }
  int status(ChildId) const override { return 1; }
};

WindowState& state() {
  static WindowState s{WindowOptions{[] { return std::make_unique<NoAgent>(); },
                                     [](const std::string& path) { return path == "/"; },
                                     [](const std::string& folder) { return folder + "/"; }, 1}};
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The query decoder on its own, with every key the routes ask for.
  for (const char* key : {"id", "depth", "folder", ""}) (void)query_value(bytes, key);

  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
  if (error || !parser.is_done()) return 0;
  const auto& in = parser.get();
  HttpRequest request{std::string(in.method_string()), std::string(in.target()),
                      std::string(in[http::field::host]), std::string(in[http::field::origin]),
                      std::string(in["X-Hsc-Token"])};
  static Routes routes(state(), SECRET, TOKEN, PORT);
  HttpResponse answer = routes.handle(request);
  bool guarded = check_request(request.target, request.host, request.origin, SECRET, PORT).has_value();
  if (!guarded && (answer.status != 403 || !answer.body.empty())) std::abort();
  return 0;
}
