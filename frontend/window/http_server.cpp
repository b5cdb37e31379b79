#include "frontend/window/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <map>
#include <optional>

#include "frontend/platform/window_system.h"

namespace hsc::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A page sends its whole request at once; a connection that takes longer
// than this to send one (or sits idle between requests) is closed.
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(5);
constexpr std::size_t BODY_LIMIT = 64 * 1024;
constexpr std::size_t HEAD_LIMIT = 16 * 1024;
// Open connections at the most; a new one closes the oldest that is waiting
// for a request, so a flood of idle connections cannot lock the page out
// nor use up the descriptors.
constexpr std::size_t MAX_CONNECTIONS = 256;
// The wait before accepting again after a failed accept (out of
// descriptors, say), so the loop does not spin on a full table.
constexpr auto ACCEPT_BACKOFF = std::chrono::milliseconds(100);

struct Activity {
  bool any_request = false;
  bool goodbye = false;
  Clock::time_point last = Clock::now();
};

class Session;

// The open connections, oldest first.
struct Connections {
  std::map<std::uint64_t, std::weak_ptr<Session>> open;
  std::uint64_t next = 0;
};

void add_security_headers(http::fields& fields, std::string_view content_type) {
  fields.set(http::field::content_type, beast::string_view(content_type.data(), content_type.size()));
  fields.set(http::field::cache_control, "no-store");
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("Referrer-Policy", "no-referrer");
  fields.set("Content-Security-Policy",
             "default-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
}

// One connection: read a request, answer it, again while the browser keeps
// the connection alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const HttpServer::Handler& handler, Activity& activity, Connections& connections)
      : stream_(std::move(socket)), handler_(handler), activity_(activity), connections_(connections) {}

  ~Session() { connections_.open.erase(serial_); }

  void start() {
    serial_ = connections_.next++;
    connections_.open.emplace(serial_, weak_from_this());
    read();
  }

  // True while it waits for a request: closing it then loses nothing.
  bool idle() const { return waiting_; }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  void read() {
    request_.emplace();
    request_->header_limit(HEAD_LIMIT);
    request_->body_limit(BODY_LIMIT);
    stream_.expires_after(REQUEST_TIMEOUT);
    waiting_ = true;
    http::async_read(stream_, buffer_, *request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
  }

  void on_read(beast::error_code error) {
    waiting_ = false;
    if (error) {
      // A request that cannot be served gets its status before the
      // connection closes; a peer that went quiet or away gets nothing.
      if (error == http::error::body_limit) return refuse(http::status::payload_too_large);
      if (error == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
      if (error.category() == http::make_error_code(http::error::bad_method).category() &&
          error != http::error::end_of_stream && error != http::error::partial_message) {
        return refuse(http::status::bad_request);
      }
      close();
      return;
    }
    const auto& in = request_->get();
    HttpRequest request{std::string(in.method_string()), std::string(in.target()),
                        std::string(in[http::field::host]), std::string(in[http::field::origin]),
                        std::string(in["X-Hsc-Token"])};
    HttpResponse answer = handler_(request);
    bool refused = answer.status == 403;
    if (!refused) {
      activity_.any_request = true;
      activity_.last = Clock::now();
      activity_.goodbye = request.method == "POST" && request.target.ends_with("/api/bye");
    }
    bool keep_alive = in.keep_alive() && !refused;
    auto status = static_cast<http::status>(answer.status);
    if (in.method() == http::verb::head) {
      // The head of the answer a GET would have, its length included.
      auto response = std::make_shared<http::response<http::empty_body>>(status, in.version());
      if (!refused) add_security_headers(*response, answer.content_type);
      response->content_length(refused ? 0 : answer.body.size());
      response->keep_alive(keep_alive);
      return write(response);
    }
    auto response = std::make_shared<http::response<http::string_body>>(status, in.version());
    if (!refused) {
      add_security_headers(*response, answer.content_type);
      response->body() = std::move(answer.body);
    }
    response->keep_alive(keep_alive);
    response->prepare_payload();
    write(response);
  }

  void refuse(http::status status) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->keep_alive(false);
    response->prepare_payload();
    write(response);
  }

  template <typename Body>
  void write(std::shared_ptr<http::response<Body>> response) {
    stream_.expires_after(REQUEST_TIMEOUT);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        if (error || !response->keep_alive()) {
                          self->close();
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
  Connections& connections_;
  std::uint64_t serial_ = 0;
  bool waiting_ = false;
};

}  // namespace

struct HttpServer::Impl {
  // Before the context, whose pending work holds the sessions: they leave
  // this list as they go.
  Connections connections;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Caught from the start, so that a Ctrl-C as soon as the address is out
  // still ends the program in order.
  asio::signal_set signals{io, SIGINT, SIGTERM};
  asio::steady_timer backoff{io};
  Handler handler;
  Activity activity;

  // Closes the connection that has waited longest for a request; false when
  // every one is busy.
  bool close_oldest_idle() {
    for (auto& [serial, weak] : connections.open) {
      std::shared_ptr<Session> session = weak.lock();
      if (session && session->idle()) {
        session->close();
        return true;
      }
    }
    return false;
  }

  void accept() {
    acceptor.async_accept(io, [this](beast::error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (error) {
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space) close_oldest_idle();
        backoff.expires_after(ACCEPT_BACKOFF);
        backoff.async_wait([this](beast::error_code wait_error) {
          if (!wait_error) accept();
        });
        return;
      }
      keep_from_children(static_cast<std::intptr_t>(socket.native_handle()));
      if (connections.open.size() >= MAX_CONNECTIONS && !close_oldest_idle()) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Session>(std::move(socket), handler, activity, connections)->start();
      }
      accept();
    });
  }
};

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  keep_from_children(static_cast<std::intptr_t>(impl_->acceptor.native_handle()));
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
