#include "http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <deque>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace tamsell::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using unix_socket = net::local::stream_protocol;

namespace {
constexpr auto request_time_limit = std::chrono::seconds(30);
constexpr int max_connections = 10000;
// An open stream whose peer lets this much pile up unread is dropped: a reader that slow is
// gone or broken, and holding more would let it grow the service's memory without end.
constexpr std::size_t max_stream_backlog = std::size_t{256} * 1024;

// How the registry and the handlers reach an open stream. It holds the connection weakly:
// a stream that has ended accepts nothing, and nothing keeps its connection alive.
template <class Connection>
class ConnectionWriter : public StreamWriter {
 public:
  explicit ConnectionWriter(const std::shared_ptr<Connection>& connection) : connection_(connection) {}
  bool send(std::string data) override {
    const auto connection = connection_.lock();
    if (!connection || connection->stream_ended()) return false;
    net::post(connection->executor(),
              [connection, data = std::move(data)]() mutable { connection->queue_stream(std::move(data)); });
    return true;
  }
  void close() override {
    if (const auto connection = connection_.lock())
      net::post(connection->executor(), [connection] { connection->finish_stream(); });
  }

 private:
  std::weak_ptr<Connection> connection_;
};

// One connection over TCP or a Unix socket (the proxy's own way in).
template <class Protocol>
class Connection : public std::enable_shared_from_this<Connection<Protocol>> {
  using std::enable_shared_from_this<Connection<Protocol>>::shared_from_this;

 public:
  Connection(typename Protocol::socket socket, const HttpServer::Handler& handler,
             const HttpServer::ErrorBody& error_body, std::atomic<int>& open_connections)
      : stream_(std::move(socket)), handler_(handler), error_body_(error_body), open_(open_connections) {
    ++open_;
  }
  ~Connection() { --open_; }

  void start() { read(); }

  // The open stream's side, called on the connection's strand (ConnectionWriter posts there).
  net::any_io_executor executor() { return stream_.get_executor(); }
  bool stream_ended() const { return stream_ended_.load(); }

  void queue_stream(std::string data) {
    if (stream_ended_ || stream_closing_) return;
    if (chunked_) {
      std::ostringstream size;
      size << std::hex << data.size();
      data = size.str() + "\r\n" + data + "\r\n";
    }
    backlog_bytes_ += data.size();
    backlog_.push_back(std::move(data));
    if (backlog_bytes_ > max_stream_backlog) {
      end_stream();
      return;
    }
    write_stream();
  }

  void finish_stream() {
    if (stream_ended_ || stream_closing_) return;
    if (chunked_) {
      backlog_.emplace_back("0\r\n\r\n");
      backlog_bytes_ += backlog_.back().size();
    }
    stream_closing_ = true;
    write_stream();
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(HttpServer::max_header);
    parser_->body_limit(HttpServer::max_body);
    stream_.expires_after(request_time_limit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::eof || ec == net::error::operation_aborted) {
      close();
      return;
    }
    if (ec) {
      // The request cannot be read to its end: answer once and close, since the rest of the
      // stream cannot be trusted to start a new request.
      send(error_body_(ec == http::error::body_limit ? 413 : 400), false, 11, true);
      return;
    }
    const auto& message = parser_->get();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message)
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = message.body();
    if constexpr (std::is_same_v<Protocol, tcp>) {
      beast::error_code peer_ec;
      const auto peer = stream_.socket().remote_endpoint(peer_ec);
      request.peer = peer_ec ? std::string() : peer.address().to_string();
    } else {
      // Whoever may open the socket file; its permissions make that the proxy alone.
      request.peer = HttpServer::unix_peer;
    }
    Response response = handler_(request);
    if (response.stream)
      start_stream(std::move(response), message.version());
    else
      send(std::move(response), message.keep_alive(), message.version());
  }

  // An answer that stays open: the headers, then whatever the stream's owner queues, each
  // piece one chunk (HTTP/1.0 peers get the bare bytes and the end of the connection). The
  // per-request time limit gives way to the stream's own: a write that does not finish in
  // request_time_limit drops the peer, and so does a backlog above max_stream_backlog.
  void start_stream(Response response, unsigned version) {
    stream_body_ = std::move(response.stream);
    stream_hold_ = std::move(response.hold);
    chunked_ = version >= 11;
    http::response<http::empty_body> head;
    head.version(version);
    head.result(static_cast<unsigned>(response.status));
    for (auto& [name, value] : response.headers) head.set(name, value);
    // The connection ends with the stream, and says so: a peer that took it back into its
    // pool after the last chunk would send its next request into a closed socket.
    head.keep_alive(false);
    if (chunked_) head.chunked(true);
    std::ostringstream text;
    text << head.base();
    // A stream may stay open for an hour: it keeps nothing of the request it answers.
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    stream_.expires_never();
    backlog_bytes_ = text.str().size();
    backlog_.push_back(text.str());
    write_stream();
    if (stream_body_->open)
      stream_ended_callback_ =
          stream_body_->open(std::make_shared<ConnectionWriter<Connection>>(shared_from_this()));
    lifetime_.expires_after(stream_body_->lifetime);
    lifetime_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->finish_stream();
    });
    arm_keep_alive();
    watch_peer();
  }

  void arm_keep_alive() {
    if (stream_ended_ || stream_body_->keep_alive_text.empty()) return;
    keep_alive_.expires_after(stream_body_->keep_alive);
    keep_alive_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->queue_stream(self->stream_body_->keep_alive_text);
    });
  }

  // The peer sends nothing while a stream is open; a read ends when it goes away.
  void watch_peer() {
    stream_.socket().async_read_some(net::buffer(peek_),
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                       if (ec)
                                         self->end_stream();
                                       else
                                         self->watch_peer();
                                     });
  }

  void write_stream() {
    if (writing_ || stream_ended_) return;
    if (backlog_.empty()) {
      if (stream_closing_) end_stream();
      return;
    }
    out_.clear();
    for (auto& piece : backlog_) out_ += piece;
    backlog_.clear();
    backlog_bytes_ = 0;
    writing_ = true;
    write_stall_.expires_after(request_time_limit);
    write_stall_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->end_stream();
    });
    net::async_write(stream_.socket(), net::buffer(out_),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       self->write_stall_.cancel();
                       if (ec) {
                         self->end_stream();
                         return;
                       }
                       self->arm_keep_alive();
                       self->write_stream();
                     });
  }

  void end_stream() {
    if (stream_ended_.exchange(true)) return;
    lifetime_.cancel();
    keep_alive_.cancel();
    write_stall_.cancel();
    backlog_.clear();
    close();
    if (stream_ended_callback_) std::exchange(stream_ended_callback_, {})();
    // Whatever the handler counted the stream with is free again at once, not only when
    // the last pending operation lets the connection go.
    stream_hold_.reset();
  }

  // A file goes out piece by piece (Beast's file_body reads a few KiB at a time), so a
  // download costs the same little memory whatever the file's size. The time limit applies
  // to each piece: a slow client that keeps reading is never cut off, a stalled one is.
  void send_file(Response response, bool keep_alive, unsigned version) {
    auto reply = std::make_shared<http::response<http::file_body>>();
    beast::error_code ec;
    reply->body().open(response.file.c_str(), beast::file_mode::scan, ec);
    if (ec) {
      send(error_body_(500), false, version);
      return;
    }
    reply->version(version);
    reply->result(static_cast<unsigned>(response.status));
    for (auto& [name, value] : response.headers) reply->set(name, value);
    reply->keep_alive(keep_alive);
    reply->prepare_payload();
    auto serializer = std::make_shared<http::response_serializer<http::file_body>>(*reply);
    write_file_piece(reply, serializer, std::move(response.hold));
  }

  void write_file_piece(const std::shared_ptr<http::response<http::file_body>>& reply,
                        const std::shared_ptr<http::response_serializer<http::file_body>>& serializer,
                        std::shared_ptr<const void> hold) {
    stream_.expires_after(request_time_limit);
    http::async_write_some(stream_, *serializer,
                           [self = shared_from_this(), reply, serializer, hold = std::move(hold)](
                               beast::error_code ec, std::size_t) mutable {
                             if (!ec && !serializer->is_done()) {
                               self->write_file_piece(reply, serializer, std::move(hold));
                             } else if (!ec && reply->keep_alive()) {
                               hold.reset();
                               self->read();
                             } else {
                               self->close();
                             }
                           });
  }

  void send(Response response, bool keep_alive, unsigned version, bool linger = false) {
    if (!response.file.empty()) {
      send_file(std::move(response), keep_alive, version);
      return;
    }
    auto reply = std::make_shared<http::response<http::string_body>>();
    reply->version(version);
    reply->result(static_cast<unsigned>(response.status));
    for (auto& [name, value] : response.headers) reply->set(name, value);
    reply->body() = std::move(response.body);
    reply->keep_alive(keep_alive);
    reply->prepare_payload();
    stream_.expires_after(request_time_limit);
    http::async_write(stream_, *reply,
                      [self = shared_from_this(), reply, linger](beast::error_code ec, std::size_t) {
                        if (!ec && linger)
                          self->linger();
                        else if (ec || !reply->keep_alive())
                          self->close();
                        else
                          self->read();
                      });
  }

  // After refusing a request whose body is still arriving, read and drop what the peer sends
  // for a while before closing: closing at once would reset the connection, and the peer
  // could lose our answer.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(net::socket_base::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(5));
    drain(0);
  }

  void drain(std::size_t dropped) {
    static constexpr std::size_t max_dropped = std::size_t{4} * 1024 * 1024;
    if (!scratch_) scratch_ = std::make_unique<std::array<char, std::size_t{16} * 1024>>();
    stream_.async_read_some(net::buffer(*scratch_),
                            [self = shared_from_this(), dropped](beast::error_code ec, std::size_t n) {
                              if (ec || dropped + n > max_dropped)
                                self->close();
                              else
                                self->drain(dropped + n);
                            });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(net::socket_base::shutdown_send, ignored);
    stream_.close();
  }

  beast::basic_stream<Protocol, net::any_io_executor, beast::unlimited_rate_policy> stream_;
  beast::flat_buffer buffer_{HttpServer::max_header};
  std::optional<http::request_parser<http::string_body>> parser_;
  // Where a refused request's rest is dropped (linger); made only then, as every open
  // connection would otherwise carry it.
  std::unique_ptr<std::array<char, std::size_t{16} * 1024>> scratch_;
  std::array<char, 64> peek_{};  // an open stream's peer sends nothing: a read only sees it go
  // An open stream's state (start_stream); touched on the connection's strand only.
  std::shared_ptr<StreamBody> stream_body_;
  std::shared_ptr<const void> stream_hold_;
  std::function<void()> stream_ended_callback_;
  std::deque<std::string> backlog_;
  std::size_t backlog_bytes_ = 0;
  std::string out_;
  bool chunked_ = false;
  bool writing_ = false;
  bool stream_closing_ = false;
  std::atomic<bool> stream_ended_{false};
  net::steady_timer lifetime_{stream_.get_executor()};
  net::steady_timer keep_alive_{stream_.get_executor()};
  net::steady_timer write_stall_{stream_.get_executor()};
  const HttpServer::Handler& handler_;
  const HttpServer::ErrorBody& error_body_;
  std::atomic<int>& open_;
};
}  // namespace

struct HttpServer::Impl {
  Impl(const Listen& listen, int thread_count, Handler h, ErrorBody e)
      : threads(thread_count), handler(std::move(h)), error_body(std::move(e)) {
    if (listen.unix_path.empty()) {
      const tcp::endpoint endpoint(net::ip::make_address(listen.host), listen.port);
      tcp_acceptor.emplace(ioc);
      tcp_acceptor->open(endpoint.protocol());
      tcp_acceptor->set_option(net::socket_base::reuse_address(true));
      tcp_acceptor->bind(endpoint);
      tcp_acceptor->listen(net::socket_base::max_listen_connections);
    } else {
      // A socket left by a run that was killed would make bind fail; anything else at that
      // path is not ours to remove.
      struct stat left {};
      if (::lstat(listen.unix_path.c_str(), &left) == 0 && S_ISSOCK(left.st_mode))
        ::unlink(listen.unix_path.c_str());
      unix_acceptor.emplace(ioc);
      unix_acceptor->open(unix_socket());
      unix_acceptor->bind(unix_socket::endpoint(listen.unix_path));
      // Owner and group only, whatever the umask: the folder's group names the proxy.
      if (::chmod(listen.unix_path.c_str(), 0660) != 0)
        throw std::runtime_error("cannot restrict the socket " + listen.unix_path);
      unix_acceptor->listen(net::socket_base::max_listen_connections);
      unix_path = listen.unix_path;
    }
    // Each connection costs one descriptor; keep some for the database and the log.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
      if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
      }
      if (files.rlim_cur != RLIM_INFINITY)
        connection_limit = static_cast<int>(
            std::min<rlim_t>(max_connections, files.rlim_cur > 64 ? files.rlim_cur - 64 : 1));
    }
  }

  ~Impl() {
    if (!unix_path.empty()) ::unlink(unix_path.c_str());
  }

  void accept() {
    if (tcp_acceptor)
      accept_on(*tcp_acceptor);
    else
      accept_on(*unix_acceptor);
  }

  template <class Acceptor>
  void accept_on(Acceptor& acceptor) {
    using Protocol = typename Acceptor::protocol_type;
    acceptor.async_accept(
        net::make_strand(ioc), [this, &acceptor](beast::error_code ec, typename Protocol::socket socket) {
          if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
          if (ec) {
            // Out of descriptors or memory: accepting again at once would
            // spin; wait a moment.
            accept_pause.expires_after(std::chrono::milliseconds(100));
            accept_pause.async_wait([this](beast::error_code wait_ec) {
              if (!wait_ec) accept();
            });
            return;
          }
          if (open_connections.load() >= connection_limit) {
            beast::error_code ignored;
            socket.close(ignored);
          } else {
            std::make_shared<Connection<Protocol>>(std::move(socket), handler, error_body, open_connections)
                ->start();
          }
          accept_on(acceptor);
        });
  }

  void close_acceptor() {
    beast::error_code ignored;
    if (tcp_acceptor) tcp_acceptor->close(ignored);
    if (unix_acceptor) unix_acceptor->close(ignored);
  }

  // Connections still queued in the io_context refer to the handlers and the counter, so
  // those are declared first and destroyed after it.
  int threads;
  Handler handler;
  ErrorBody error_body;
  std::atomic<int> open_connections{0};
  net::io_context ioc;
  std::optional<tcp::acceptor> tcp_acceptor;
  std::optional<unix_socket::acceptor> unix_acceptor;
  std::string unix_path;
  net::steady_timer accept_pause{ioc};
  int connection_limit = max_connections;

  struct Periodic {
    net::steady_timer timer;
    std::chrono::seconds period;
    std::function<void()> task;
  };
  void arm(Periodic* p) {
    p->timer.expires_after(p->period);
    p->timer.async_wait([this, p](beast::error_code ec) {
      if (ec) return;
      try {
        p->task();
      } catch (const std::exception& e) {
        std::cerr << "tamsell-server: housekeeping failed: " << e.what() << std::endl;
      }
      arm(p);
    });
  }
  std::vector<std::unique_ptr<Periodic>> periodic;
};

HttpServer::HttpServer(const Listen& listen, int threads, Handler handler, ErrorBody error_body)
    : impl_(std::make_unique<Impl>(listen, threads, std::move(handler), std::move(error_body))) {}

HttpServer::~HttpServer() = default;

int HttpServer::connection_limit() const { return impl_->connection_limit; }

unsigned short HttpServer::port() const {
  return impl_->tcp_acceptor ? impl_->tcp_acceptor->local_endpoint().port() : 0;
}

void HttpServer::every(std::chrono::seconds period, std::function<void()> task) {
  impl_->periodic.push_back(std::make_unique<Impl::Periodic>(
      Impl::Periodic{net::steady_timer(impl_->ioc), period, std::move(task)}));
  impl_->arm(impl_->periodic.back().get());
}

void HttpServer::run() {
  net::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code, int) {
    impl_->close_acceptor();
    for (auto& p : impl_->periodic) p->timer.cancel();
    impl_->accept_pause.cancel();
    impl_->ioc.stop();
  });
  impl_->accept();
  std::vector<std::thread> pool;
  for (int i = 1; i < impl_->threads; ++i) pool.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& thread : pool) thread.join();
}

}  // namespace tamsell::server
