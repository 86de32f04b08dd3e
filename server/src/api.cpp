#include "api.h"

#include "api_handlers.h"
#include "error.h"
#include "url.h"

#include <chrono>
#include <iostream>
#include <limits>

namespace tamsell::server {

namespace {
enum class Access { anyone, optional_user, user };
using Handler = Response (*)(Services&, const Call&);

struct Route {
  const char* method;
  const char* path;  // "{}" stands for one percent-encoded segment
  Access access;
  bool code_attempt;  // counts against the per-address limit of invitation-code attempts
  Handler handler;
};

// Every endpoint of the service.
const Route routes[] = {
    {"GET", "/healthz", Access::anyone, false, handlers::health},
    {"GET", "/updates/latest.json", Access::anyone, false, handlers::update_manifest},
    {"GET", "/updates/packages/{}", Access::anyone, false, handlers::update_package},
    {"POST", "/v1/invitations/activate", Access::anyone, true, handlers::activate},
    {"POST", "/v1/session/refresh", Access::anyone, false, handlers::refresh},
    {"POST", "/v1/session/logout", Access::optional_user, false, handlers::logout},
    {"GET", "/v1/rooms", Access::user, false, handlers::list_rooms},
    {"POST", "/v1/rooms", Access::user, false, handlers::create_room},
    {"GET", "/v1/rooms/{}/members", Access::user, false, handlers::list_members},
    {"DELETE", "/v1/rooms/{}/members/{}", Access::user, false, handlers::remove_member},
    {"PUT", "/v1/rooms/{}/presence", Access::user, false, handlers::presence_join},
    {"DELETE", "/v1/rooms/{}/presence", Access::user, false, handlers::presence_leave},
    {"GET", "/v1/presence", Access::user, false, handlers::presence_snapshot},
    {"GET", "/v1/presence/stream", Access::user, false, handlers::presence_stream},
    {"GET", "/v1/invitations", Access::user, false, handlers::list_invitations},
    {"POST", "/v1/invitations", Access::user, false, handlers::create_invitation},
    {"POST", "/v1/invitations/redeem", Access::user, true, handlers::redeem},
    {"DELETE", "/v1/invitations/{}", Access::user, false, handlers::revoke_invitation},
    {"DELETE", "/v1/users/{}", Access::user, false, handlers::revoke_user},
    {"POST", "/v1/calls/credentials", Access::user, false, handlers::call_credentials},
    {"GET", "/v1/calls/turn-credentials", Access::user, false, handlers::turn_credentials},
    {"POST", auth_server_path, Access::anyone, false, handlers::conference_auth},
};

// Placeholders of `path` filled from `segments`, or nothing when the path does not match.
std::optional<std::vector<std::string>> match(std::string_view path,
                                              const std::vector<std::string>& segments) {
  std::vector<std::string> params;
  std::size_t index = 0;
  path.remove_prefix(1);
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (index >= segments.size()) return std::nullopt;
    if (part == "{}") {
      if (segments[index].empty()) return std::nullopt;
      params.push_back(segments[index]);
    } else if (part != segments[index]) {
      return std::nullopt;
    }
    ++index;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (index != segments.size()) return std::nullopt;
  return params;
}

// Bodies are read as JSON only when they say so. A page on another site can send
// "text/plain" (or a form) without asking first, but never "application/json": a
// cross-site request with a body therefore never reaches a handler.
bool declares_json(const Request& request) {
  const auto header = request.header("Content-Type");
  if (!header) return false;
  std::string_view type = header->substr(0, header->find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return iequals(type, "application/json");
}

std::optional<std::string> bearer_token(const Request& request) {
  const auto header = request.header("Authorization");
  if (!header || header->size() < 7 || !iequals(header->substr(0, 7), "Bearer ")) return std::nullopt;
  std::string_view token = header->substr(7);
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  if (token.empty() || token.size() > 256) return std::nullopt;
  return std::string(token);
}
}  // namespace

Services::Services(Config c, Store& s, SigningKey k, TurnSettings t)
    : config(std::move(c)),
      store(s),
      key(std::move(k)),
      turn(std::move(t)),
      cors(config.cors_origins),
      code_attempts(static_cast<double>(config.rate_limit_attempts),
                    static_cast<double>(config.rate_limit_window)),
      refreshes_per_address(static_cast<double>(config.refresh_limit_address), refresh_limit_window),
      refreshes_per_sign_in(static_cast<double>(config.refresh_limit_sign_in), refresh_limit_window),
      downloads(static_cast<int>(config.downloads_per_address)),
      // The total is set once the network layer knows its own connection limit.
      presence_streams(streams_per_sign_in, streams_per_user, std::numeric_limits<int>::max()),
      clock([] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      }) {}

Response Api::error(int status, const std::string& text) { return json_answer(status, {{"error", text}}); }

Response Api::route(const Request& request) const {
  const auto target = url::parse_target(request.target);
  if (!target) throw Error(400, text::bad_request);

  bool path_known = false;
  for (const Route& route : routes) {
    auto params = match(route.path, target->segments);
    if (!params) continue;
    path_known = true;
    if (request.method != route.method) continue;
    // Every POST takes a JSON body; refused before sign-in checks and code budgets.
    if (request.method == "POST" && !declares_json(request)) return error(415, text::not_json);

    Call call{request, std::move(*params), target->query, std::nullopt, services_.clock(), {}};
    call.source =
        source_address(request.peer, request.header("X-Forwarded-For"), services_.config.trusted_proxies);
    if (route.access != Access::anyone) {
      if (const auto token = bearer_token(request))
        call.user = services_.store.user_for_access_token(*token, call.now);
      if (route.access == Access::user && !call.user) throw Error(401, text::signed_out);
    }
    if (!route.code_attempt) return route.handler(services_, call);

    // Only failed attempts use up the budget: a guesser never succeeds, while a household
    // behind one address that signs in with real codes is never held up.
    RateLimiter& attempts = services_.code_attempts;
    const auto now = static_cast<double>(call.now);
    if (const std::int64_t wait = attempts.retry_after(call.source, now); wait > 0)
      throw Error(429, text::too_many_attempts, wait);
    try {
      Response answer = route.handler(services_, call);
      if (answer.status >= 400) attempts.spend(call.source, now);
      return answer;
    } catch (const Error& e) {
      if (e.status() < 500) attempts.spend(call.source, now);
      throw;
    }
  }
  if (path_known) return error(405, "Этот метод здесь не поддерживается.");
  return error(404, "Такого адреса нет.");
}

Response Api::handle(const Request& request) const noexcept {
  Response response;
  const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  const bool cors_route = Cors::applies_to(path);
  try {
    if (cors_route && services_.cors.is_preflight(request)) {
      response = services_.cors.preflight(request);
      if (response.status != 204) {
        Response refused = error(403, "Запросы с этого адреса не разрешены.");
        refused.headers.insert(refused.headers.end(), response.headers.begin(), response.headers.end());
        response = std::move(refused);
      }
      return response;
    }
    response = route(request);
  } catch (const Error& e) {
    if (e.status() >= 500) {
      std::cerr << "tamsell-server: " << request.method << " " << path << ": " << e.what() << std::endl;
      response = error(500, text::internal);
    } else {
      response = error(e.status(), e.what());
      if (e.retry_after() > 0) response.set("Retry-After", std::to_string(e.retry_after()));
    }
  } catch (const std::exception& e) {
    std::cerr << "tamsell-server: " << request.method << " " << path << ": " << e.what() << std::endl;
    response = error(500, text::internal);
  } catch (...) {
    std::cerr << "tamsell-server: " << request.method << " " << path << ": unknown failure" << std::endl;
    response = error(500, text::internal);
  }
  if (cors_route)
    for (auto& [name, value] : services_.cors.headers_for(request)) response.set(name, value);
  return response;
}

}  // namespace tamsell::server
