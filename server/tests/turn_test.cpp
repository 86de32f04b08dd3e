#include "turn.h"
#include "crypto.h"

#include <gtest/gtest.h>

using namespace tamsell::server;

TEST(Turn, PasswordIsBase64HmacSha1OfTheUsername) {
  // Known HMAC-SHA1 vector (key "key"), then one computed independently for our form.
  EXPECT_EQ(crypto::base64(crypto::hmac_sha1("key", "The quick brown fox jumps over the lazy dog")),
            "3nybhbi3iqa8ino29wqQcBydtNk=");
  EXPECT_EQ(turn_username(1700000000, "u1"), "1700000000:u1");
  EXPECT_EQ(turn_password("north-secret", "1700000000:u1"), "a467usYOV/C0iWbPAc8nNxloj5Y=");
}

TEST(Turn, CredentialsSplitStunFromTurnAndExpireAfterTheTtl) {
  const TurnSettings settings{
      "north-secret",
      {"stun:turn.test:3478", "turn:turn.test:3478?transport=udp", "turns:turn.test:5349"},
      3600};
  const TurnCredentials c = make_turn_credentials(settings, "u1", 1699996400);
  EXPECT_EQ(c.expires_at, 1700000000);
  ASSERT_EQ(c.ice_servers.size(), 2u);
  EXPECT_EQ(c.ice_servers[0], nlohmann::json({{"urls", {"stun:turn.test:3478"}}}));
  EXPECT_EQ(c.ice_servers[1]["urls"],
            nlohmann::json({"turn:turn.test:3478?transport=udp", "turns:turn.test:5349"}));
  EXPECT_EQ(c.ice_servers[1]["username"], "1700000000:u1");
  EXPECT_EQ(c.ice_servers[1]["credential"], "a467usYOV/C0iWbPAc8nNxloj5Y=");
}

TEST(Turn, WithoutTurnServersNothingExpires) {
  EXPECT_EQ(make_turn_credentials(TurnSettings{"", {}, 60}, "u", 5).ice_servers, nlohmann::json::array());
  const TurnCredentials stun_only = make_turn_credentials(TurnSettings{"", {"stun:x"}, 60}, "u", 5);
  EXPECT_EQ(stun_only.expires_at, 0);
  EXPECT_EQ(stun_only.ice_servers.size(), 1u);
}
