// Single-use join codes: handed out with call credentials, spent by the authorisation server.
#include "store.h"

#include "codes.h"
#include "crypto.h"

namespace tamsell::server {

std::string Store::issue_join_code(const User& user, const Room& room, const std::string& location,
                                   std::int64_t now) {
  const std::string code = codes::new_token();
  std::lock_guard lock(mutex_);
  db_->run(
      "INSERT INTO join_codes(code_hash, user_id, room_id, location, username, expires_at) VALUES(?, ?, ?, "
      "?, ?, ?)",
      {codes::secret_hash(code), user.id, room.id, location, user.name, now + settings_.join_code_ttl});
  return code;
}

std::optional<JoinGrant> Store::spend_join_code(const std::string& code, const std::string& location,
                                                const std::string& username, std::int64_t now) {
  const std::string hash = codes::secret_hash(code);
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  {
    // The member may have lost the room or the account since the code was issued.
    sqlite::Statement stmt = db_->prepare(
        "SELECT j.code_hash, j.location, j.username, j.expires_at FROM join_codes j "
        "JOIN memberships m ON m.room_id = j.room_id AND m.user_id = j.user_id "
        "JOIN users u ON u.id = j.user_id WHERE j.code_hash = ? AND u.revoked_at IS NULL");
    stmt.bind(1, hash);
    if (!stmt.step() || !crypto::equal_constant_time(stmt.text(0), hash) || stmt.integer(3) <= now ||
        stmt.text(1) != location || stmt.text(2) != username)
      return std::nullopt;
  }
  db_->run("DELETE FROM join_codes WHERE code_hash = ?", {hash});
  tx.commit();
  return JoinGrant{username};
}

}  // namespace tamsell::server
