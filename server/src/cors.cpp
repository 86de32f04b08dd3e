#include "cors.h"

#include <algorithm>

namespace tamsell::server {

namespace {
constexpr std::string_view allowed_methods = "GET, POST, PUT, DELETE";
constexpr std::string_view allowed_headers = "Authorization, Content-Type";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool header_allowed(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "content-type");
}

bool headers_allowed(std::string_view list) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = trim(list.substr(0, comma));
    if (!name.empty() && !header_allowed(name)) return false;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return true;
}
}  // namespace

Cors::Cors(std::vector<std::string> origins) : origins_(std::move(origins)) {}

bool Cors::applies_to(std::string_view path) {
  return path == "/healthz" || path == "/v1" || path.starts_with("/v1/");
}

bool Cors::allowed(std::string_view origin) const {
  // Origins are compared exactly, as browsers serialise them; "null" is never listed.
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool Cors::is_preflight(const Request& request) const {
  return request.method == "OPTIONS" && request.header("Access-Control-Request-Method").has_value();
}

Headers Cors::headers_for(const Request& request) const {
  Headers out{{"Vary", "Origin"}};
  const auto origin = request.header("Origin");
  if (origin && allowed(*origin)) out.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
  return out;
}

Response Cors::preflight(const Request& request) const {
  Response out;
  out.headers = {{"Vary", "Origin"}};
  const auto origin = request.header("Origin");
  const auto method = request.header("Access-Control-Request-Method");
  const auto headers = request.header("Access-Control-Request-Headers");
  const bool method_ok =
      method && (*method == "GET" || *method == "POST" || *method == "PUT" || *method == "DELETE");
  if (!origin || !allowed(*origin) || !method_ok || (headers && !headers_allowed(*headers))) {
    out.status = 403;
    return out;
  }
  out.status = 204;
  out.set("Access-Control-Allow-Origin", std::string(*origin));
  out.set("Access-Control-Allow-Methods", std::string(allowed_methods));
  out.set("Access-Control-Allow-Headers", std::string(allowed_headers));
  out.set("Access-Control-Max-Age", "600");
  return out;
}

}  // namespace tamsell::server
