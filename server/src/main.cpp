// tamsell-server: the service's command line.
//   serve --config FILE          run the service
//   invite-owner --config FILE   print a new owner invitation code (how an installation starts)
//   galene-jwk --config FILE     print the public JWT key as a JWK, for Galène's authKeys
#include "api.h"
#include "config.h"
#include "error.h"
#include "http_server.h"
#include "jwt.h"
#include "store.h"
#include "turn.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <iostream>
#include <string>

using namespace tamsell::server;

namespace {
int usage() {
  std::cerr << "usage: tamsell-server serve|invite-owner|galene-jwk --config FILE\n";
  return 2;
}

void require(const std::string& value, const char* key) {
  if (value.empty()) throw std::runtime_error(std::string("the configuration lacks `") + key + "`");
}

StoreSettings store_settings(const Config& c) {
  return StoreSettings{c.access_ttl,     c.refresh_ttl,   c.refresh_reuse_grace,
                       c.invitation_ttl, c.join_code_ttl, c.galene_group_prefix};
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

int serve(const Config& config) {
  require(config.database, "database");
  require(config.origin, "origin");
  require(config.jwt_key_file, "jwt_key_file");
  StoreSettings settings = store_settings(config);
  settings.checkpoint_period = std::chrono::seconds(1);
  auto store = Store::open(config.database, settings);
  Services services(config, *store, SigningKey::load_pem_file(config.jwt_key_file), turn_settings(config));
  const Api api(services);
  HttpServer server(
      config.listen_host(), config.listen_port(), config.threads,
      [&api](const Request& request) { return api.handle(request); },
      [](int status) {
        return Api::error(status, status == 413 ? "Слишком большой запрос." : "Неверный запрос.");
      });
  server.every(std::chrono::minutes(10), [&] { store->purge_expired(services.clock()); });
  std::cout << "tamsell-server listening on " << config.listen_host() << ":" << server.port() << std::endl;
  server.run();
  std::cout << "tamsell-server stopped" << std::endl;
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[2]) != "--config") return usage();
  const std::string command = argv[1];
  try {
    const Config config = load_config(argv[3]);
    if (command == "serve") return serve(config);
    if (command == "invite-owner") {
      require(config.database, "database");
      auto store = Store::open(config.database, store_settings(config));
      std::cout << store->create_owner_invitation(static_cast<std::int64_t>(std::time(nullptr))) << std::endl;
      return 0;
    }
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
