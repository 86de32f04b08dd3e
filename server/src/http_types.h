#pragma once
// The service's own view of an HTTP exchange, so that nothing but the network layer
// depends on Beast.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsell::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // upper case, as sent
  std::string target;  // raw path and query, still percent-encoded
  Headers headers;     // names as sent
  std::string body;
  std::string peer;  // address of the TCP peer

  std::optional<std::string_view> header(std::string_view name) const;  // case-insensitive
};

// The writing end of an answer that stays open (server-sent events). Thread-safe and never
// blocks: what is sent is queued on the connection. A peer that does not read is dropped once
// its queue grows too big.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // False once the stream has ended; the data is then dropped.
  virtual bool send(std::string data) = 0;
  // Ends the stream after what is already queued.
  virtual void close() = 0;
};

// How an open answer behaves once its headers are out.
struct StreamBody {
  // Called on the connection's own thread when the stream starts; returns what to call once
  // it ends, for whatever reason (the peer went away, close(), a limit below).
  std::function<std::function<void()>(const std::shared_ptr<StreamWriter>&)> open;
  // After this long without anything sent, `keep_alive_text` goes out (proxies and the
  // peer would otherwise take the silence for a dead connection).
  std::chrono::seconds keep_alive{20};
  std::string keep_alive_text;
  // The stream ends after this long (the credentials it was opened with run out).
  std::chrono::seconds lifetime{3600};
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this file, sent from disk piece by piece (large downloads), and
  // `body` is ignored.
  std::string file;
  // Held until the answer has been sent (a stream: until it ends) or the connection is
  // gone: how a handler counts the answers still under way (downloads, push channels).
  std::shared_ptr<const void> hold;
  // When set, the headers go out and the connection stays open for this stream; `body` is
  // ignored.
  std::shared_ptr<StreamBody> stream;

  void set(std::string name, std::string value);
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace tamsell::server
