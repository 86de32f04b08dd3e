#pragma once
// The service's HTTP interface: the route table, authentication, CORS, rate limits and the
// one error shape {"error": "<text for the user>"}. Knows nothing of the network layer.
#include "conference_token.h"
#include "config.h"
#include "cors.h"
#include "download_slots.h"
#include "http_types.h"
#include "presence.h"
#include "rate_limiter.h"
#include "store.h"
#include "stream_slots.h"
#include "turn.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tamsell::server {

// What the handlers work with, built once at start-up.
struct Services {
  Services(Config config, Store& store, SigningKey key, TurnSettings turn);

  Config config;
  Store& store;
  SigningKey key;
  TurnSettings turn;
  Cors cors;
  RateLimiter code_attempts;  // invitation activation and redemption, per source address
  // Session refreshes, per source address and per sign-in: each one stores a token, and a
  // client refreshing in a loop would otherwise grow the database without end.
  static constexpr double refresh_limit_window = 3600;
  RateLimiter refreshes_per_address;
  RateLimiter refreshes_per_sign_in;
  DownloadSlots downloads;  // update packages under way, per source address
  Presence presence;        // who is in which room's call
  // Presence push channels open at once: the program keeps one per sign-in, and a reconnect
  // may overlap the old one for a moment; a user may have a few devices.
  static constexpr int streams_per_sign_in = 3;
  static constexpr int streams_per_user = 6;
  StreamSlots presence_streams;
  std::function<std::int64_t()> clock;
};

class Api {
 public:
  explicit Api(Services& services) : services_(services) {}
  // Never throws: every failure becomes an answer, and internal faults are logged.
  Response handle(const Request& request) const noexcept;

  static Response error(int status, const std::string& text);

 private:
  Response route(const Request& request) const;
  Services& services_;
};

}  // namespace tamsell::server
