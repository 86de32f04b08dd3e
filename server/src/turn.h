#pragma once
// Short-lived TURN credentials in coturn's REST form (use-auth-secret): the username is
// "<expiry>:<user id>" and the password Base64(HMAC-SHA1(shared secret, username)), so coturn
// checks them without asking us.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamsell::server {

struct TurnSettings {
  std::string secret;
  std::vector<std::string> urls;  // turn:, turns: and stun: URLs
  std::int64_t ttl = 86400;       // seconds
};

struct TurnCredentials {
  nlohmann::json ice_servers;   // WebRTC RTCIceServer records
  std::int64_t expires_at = 0;  // 0 when there is nothing that expires
};

std::string turn_username(std::int64_t expires_at, std::string_view user_id);
std::string turn_password(std::string_view secret, std::string_view username);
TurnCredentials make_turn_credentials(const TurnSettings& settings, std::string_view user_id,
                                      std::int64_t now);

}  // namespace tamsell::server
