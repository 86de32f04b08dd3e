#pragma once
// The service's own view of an HTTP exchange, so that nothing but the network layer
// depends on Beast.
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

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this file, sent from disk piece by piece (large downloads), and
  // `body` is ignored.
  std::string file;
  // Held until the answer has been sent or the connection is gone: how a handler counts
  // the answers still under way (parallel downloads).
  std::shared_ptr<const void> hold;

  void set(std::string name, std::string value);
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace tamsell::server
