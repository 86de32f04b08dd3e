#pragma once
// The network side: an asynchronous HTTP/1.1 server (Boost.Beast) on a small thread pool that
// turns each request into a Request, asks the handler, and writes its Response. Limits keep
// a misbehaving peer cheap: 8 KiB of headers, 64 KiB of body, 30 s per request (for a
// file, 30 s per piece sent), 10 000 connections at once. An answer may also stay open as a
// stream (Response::stream): written as its owner queues pieces, 30 s per write and 256 KiB
// of backlog at most, ending the connection when it ends.
#include "http_types.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tamsell::server {

class HttpServer {
 public:
  using Handler = std::function<Response(const Request&)>;
  // Answers for requests that never reach the handler (too large, unreadable).
  using ErrorBody = std::function<Response(int status)>;

  // Where to listen: a TCP address, or a Unix socket file (made 0660, removed at the end).
  struct Listen {
    std::string host;
    unsigned short port = 0;
    std::string unix_path;  // when set, host and port are unused
  };
  // Request::peer of a connection over the Unix socket.
  static constexpr const char* unix_peer = "unix";

  HttpServer(const Listen& listen, int threads, Handler handler, ErrorBody error_body);
  ~HttpServer();

  unsigned short port() const;  // the TCP port (0 on a Unix socket)
  // Connections held at once at most (fewer than 10 000 when descriptors are scarce).
  int connection_limit() const;
  // Runs `task` every `period` on the pool; for housekeeping.
  void every(std::chrono::seconds period, std::function<void()> task);
  // Serves until SIGINT or SIGTERM.
  void run();

  static constexpr std::size_t max_body = std::size_t{64} * 1024;
  static constexpr std::size_t max_header = std::size_t{8} * 1024;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamsell::server
