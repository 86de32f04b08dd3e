#include "turn.h"

#include "crypto.h"

namespace tamsell::server {

std::string turn_username(std::int64_t expires_at, std::string_view user_id) {
  return std::to_string(expires_at) + ":" + std::string(user_id);
}

std::string turn_password(std::string_view secret, std::string_view username) {
  return crypto::base64(crypto::hmac_sha1(secret, username));
}

TurnCredentials make_turn_credentials(const TurnSettings& settings, std::string_view user_id,
                                      std::int64_t now) {
  nlohmann::json stun = nlohmann::json::array();
  nlohmann::json turn = nlohmann::json::array();
  for (const std::string& url : settings.urls) (url.starts_with("stun:") ? stun : turn).push_back(url);

  TurnCredentials out{nlohmann::json::array(), 0};
  // STUN needs no credentials; keeping it in its own record lets it work even when the
  // TURN credentials are refused.
  if (!stun.empty()) out.ice_servers.push_back({{"urls", stun}});
  if (!turn.empty()) {
    out.expires_at = now + settings.ttl;
    const std::string username = turn_username(out.expires_at, user_id);
    out.ice_servers.push_back(
        {{"urls", turn}, {"username", username}, {"credential", turn_password(settings.secret, username)}});
  }
  return out;
}

}  // namespace tamsell::server
