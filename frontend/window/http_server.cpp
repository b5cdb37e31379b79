#include "frontend/window/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <optional>

namespace hsc::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto READ_TIMEOUT = std::chrono::seconds(30);
constexpr std::size_t BODY_LIMIT = 64 * 1024;

struct Activity {
  bool any_request = false;
  bool goodbye = false;
  Clock::time_point last = Clock::now();
};

// One connection: read a request, answer it, again while the browser keeps
// the connection alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const HttpServer::Handler& handler, Activity& activity)
      : stream_(std::move(socket)), handler_(handler), activity_(activity) {}

  void start() { read(); }

 private:
  void read() {
    request_.emplace();
    request_->body_limit(BODY_LIMIT);
    stream_.expires_after(READ_TIMEOUT);
    http::async_read(stream_, buffer_, *request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
  }

  void on_read(beast::error_code error) {
    if (error) {
      stream_.socket().shutdown(tcp::socket::shutdown_both, error);
      return;
    }
    const auto& in = request_->get();
    HttpRequest request{std::string(in.method_string()), std::string(in.target()),
                        std::string(in[http::field::host]), std::string(in[http::field::origin])};
    HttpResponse answer = handler_(request);
    if (answer.status != 403) {
      activity_.any_request = true;
      activity_.last = Clock::now();
      activity_.goodbye = request.method == "POST" && request.target.ends_with("/api/bye");
    }
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), in.version());
    response->keep_alive(in.keep_alive() && answer.status != 403);
    if (answer.status != 403) {
      response->set(http::field::content_type, answer.content_type);
      response->set(http::field::cache_control, "no-store");
      response->set("X-Content-Type-Options", "nosniff");
      response->set("Referrer-Policy", "no-referrer");
      response->set("Content-Security-Policy",
                    "default-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
      if (in.method() != http::verb::head) response->body() = std::move(answer.body);
    }
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code write_error, std::size_t) {
                        if (write_error || !response->keep_alive()) {
                          self->stream_.socket().shutdown(tcp::socket::shutdown_both, write_error);
                          return;
                        }
                        self->read();
                      });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> request_;
  const HttpServer::Handler& handler_;
  Activity& activity_;
};

}  // namespace

struct HttpServer::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Caught from the start, so that a Ctrl-C as soon as the address is out
  // still ends the program in order.
  asio::signal_set signals{io, SIGINT, SIGTERM};
  Handler handler;
  Activity activity;

  void accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (!error) std::make_shared<Session>(std::move(socket), handler, activity)->start();
      accept();
    });
  }
};

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

unsigned HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::run(const IdleRule& idle) {
  Impl& s = *impl_;
  s.activity.last = Clock::now();
  s.accept();
  s.signals.async_wait([&](beast::error_code, int) { s.io.stop(); });
  asio::steady_timer watch(s.io);
  std::function<void()> check = [&] {
    watch.expires_after(std::chrono::seconds(1));
    watch.async_wait([&](beast::error_code error) {
      if (error) return;
      if (idle.should_end(s.activity.any_request, s.activity.goodbye, Clock::now() - s.activity.last)) {
        s.io.stop();
        return;
      }
      check();
    });
  };
  check();
  s.io.run();
}

}  // namespace hsc::app
