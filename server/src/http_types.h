#pragma once
// The service's own view of an HTTP exchange, so that nothing but the network layer
// depends on Beast.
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

  void set(std::string name, std::string value);
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace tamsell::server
