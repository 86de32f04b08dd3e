// tamsell-server: the service's command line.
//   serve --config FILE          run the service
//   invite-owner --config FILE   print a new owner invitation code (how an installation starts)
//   galene-jwk --config FILE     print the public JWT key as a JWK, for Galène's authKeys
//   owner-invitations --config FILE            list the owner invitations still usable
//   revoke-owner-invitation --config FILE ID   make one unusable (a code sent to the wrong person)
#include "api.h"
#include "conference_token.h"
#include "config.h"
#include "error.h"
#include "http_server.h"
#include "store.h"
#include "turn.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

using namespace tamsell::server;

namespace {
int usage() {
  std::cerr << "usage: tamsell-server serve|invite-owner|owner-invitations|galene-jwk --config FILE\n"
               "       tamsell-server revoke-owner-invitation --config FILE ID\n";
  return 2;
}

void require(const std::string& value, const char* key) {
  if (value.empty()) throw std::runtime_error(std::string("the configuration lacks `") + key + "`");
}

StoreSettings store_settings(const Config& c) {
  StoreSettings settings;
  settings.access_ttl = c.access_ttl;
  settings.refresh_ttl = c.refresh_ttl;
  settings.refresh_reuse_grace = c.refresh_reuse_grace;
  settings.invitation_ttl = c.invitation_ttl;
  settings.join_code_ttl = c.join_code_ttl;
  settings.group_prefix = c.galene_group_prefix;
  return settings;
}

TurnSettings turn_settings(const Config& c) {
  TurnSettings turn{{}, c.turn_urls, c.turn_ttl};
  bool needs_secret = false;
  for (const auto& url : c.turn_urls) needs_secret = needs_secret || !url.starts_with("stun:");
  if (needs_secret) {
    require(c.turn_secret_file, "turn_secret_file");
    turn.secret = read_secret_file(c.turn_secret_file);
  }
  return turn;
}

std::unique_ptr<Store> open_store(const Config& config) {
  require(config.database, "database");
  return Store::open(config.database, store_settings(config));
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string utc_time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// One line per usable owner invitation: its id (what revoke-owner-invitation takes), when
// it was made and when it expires. The codes themselves are never stored, only their hashes.
int list_owner_invitations(const Config& config) {
  auto store = open_store(config);
  for (const Invitation& invitation : store->open_owner_invitations(now_seconds()))
    std::cout << invitation.id << "  created " << utc_time(invitation.created_at) << "  expires "
              << utc_time(invitation.expires_at) << "\n";
  return 0;
}

int revoke_owner_invitation(const Config& config, const std::string& id) {
  auto store = open_store(config);
  try {
    store->revoke_owner_invitation(id, now_seconds());
  } catch (const Error& e) {
    std::cerr << "tamsell-server: "
              << (e.status() == 404 ? "no owner invitation " + id
                                    : "owner invitation " + id + " was already used")
              << std::endl;
    return 1;
  }
  std::cout << "revoked " << id << std::endl;
  return 0;
}

int serve(const Config& config) {
  require(config.database, "database");
  require(config.origin, "origin");
  require(config.jwt_key_file, "jwt_key_file");
  StoreSettings settings = store_settings(config);
  settings.checkpoint_period = std::chrono::seconds(1);
  auto store = Store::open(config.database, settings);
  Services services(config, *store, SigningKey::load_pem_file(config.jwt_key_file), turn_settings(config));
  const Api api(services);
  HttpServer::Listen listen;
  listen.unix_path = config.listen_unix_path();
  if (listen.unix_path.empty()) {
    listen.host = config.listen_host();
    listen.port = config.listen_port();
  }
  HttpServer server(
      listen, config.threads, [&api](const Request& request) { return api.handle(request); },
      [](int status) {
        return Api::error(status, status == 413   ? "Слишком большой запрос."
                                  : status >= 500 ? text::internal
                                                  : text::bad_request);
      });
  // Push channels get half the connections at most: the other routes keep the rest.
  services.presence_streams.set_total(std::max(1, server.connection_limit() / 2));
  server.every(std::chrono::minutes(10), [&] { store->purge_expired(services.clock()); });
  server.every(std::chrono::seconds(1), [&] { services.presence.sweep(services.clock()); });
  if (listen.unix_path.empty())
    std::cout << "tamsell-server listening on " << listen.host << ":" << server.port() << std::endl;
  else
    std::cout << "tamsell-server listening on unix:" << listen.unix_path << std::endl;
  server.run();
  std::cout << "tamsell-server stopped" << std::endl;
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[2]) != "--config") return usage();
  const std::string command = argv[1];
  const bool takes_id = command == "revoke-owner-invitation";
  if (argc != (takes_id ? 5 : 4)) return usage();
  try {
    const Config config = load_config(argv[3]);
    if (command == "serve") return serve(config);
    if (command == "invite-owner") {
      std::cout << open_store(config)->create_owner_invitation(now_seconds()) << std::endl;
      return 0;
    }
    if (command == "owner-invitations") return list_owner_invitations(config);
    if (takes_id) return revoke_owner_invitation(config, argv[4]);
    if (command == "galene-jwk") {
      require(config.jwt_key_file, "jwt_key_file");
      std::cout << SigningKey::load_pem_file(config.jwt_key_file).public_jwk().dump() << std::endl;
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "tamsell-server: " << e.what() << std::endl;
    return 1;
  }
}
