#pragma once
// Cross-origin rules for the desktop page (tamsell://app) and the test browsers: only the
// configured origins are echoed, never "*", and answers vary by Origin so no cache mixes them.
#include "http_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamsell::server {

class Cors {
 public:
  explicit Cors(std::vector<std::string> origins);

  static bool applies_to(std::string_view path);  // /v1/... and /healthz
  bool allowed(std::string_view origin) const;
  bool is_preflight(const Request& request) const;

  // Headers for an ordinary answer to `request`.
  Headers headers_for(const Request& request) const;
  // The whole answer to a preflight: 204 when the origin, method and headers are all allowed.
  Response preflight(const Request& request) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace tamsell::server
