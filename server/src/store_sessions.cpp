// Accounts and sign-in: invitation activation, token refresh and sign-out, access tokens,
// revoking a user.
#include "store.h"

#include "codes.h"
#include "crypto.h"
#include "error.h"
#include "names.h"
#include "store_internal.h"

namespace tamsell::server {

namespace {
const NameRule user_name{40, "Имя должно содержать от 1 до 40 символов.",
                         "В имени есть недопустимые символы."};
}  // namespace

namespace detail {

InvitationRow usable_invitation(sqlite::Database& db, const std::string& typed_code, std::int64_t now) {
  const char* const not_found = "Приглашение не найдено. Проверьте код.";
  const auto code = codes::normalize_invitation_code(typed_code);
  if (!code) throw Error(404, not_found);
  const std::string hash = codes::secret_hash(*code);
  sqlite::Statement stmt = db.prepare(
      "SELECT code_hash, id, room_id, grants_owner, expires_at, used_at, revoked_at FROM invitations "
      "WHERE code_hash = ?");
  stmt.bind(1, hash);
  if (!stmt.step() || !crypto::equal_constant_time(stmt.text(0), hash)) throw Error(404, not_found);
  if (!stmt.is_null(6)) throw Error(403, "Это приглашение отозвано.");
  if (!stmt.is_null(5)) throw Error(409, "Это приглашение уже использовано.");
  if (stmt.integer(4) <= now) throw Error(403, "Срок действия приглашения истёк.");
  return InvitationRow{stmt.text(1), stmt.is_null(2) ? std::string() : stmt.text(2), stmt.integer(3) != 0};
}

}  // namespace detail

std::string Store::create_owner_invitation(std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  const std::string code = codes::new_invitation_code();
  db_->run(
      "INSERT INTO invitations(id, code_hash, grants_owner, created_at, expires_at) VALUES(?, ?, 1, ?, ?)",
      {codes::new_id(), codes::secret_hash(code), now, now + settings_.invitation_ttl});
  tx.commit();
  return code;
}

std::vector<Invitation> Store::open_owner_invitations(std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Statement stmt = db_->prepare(
      "SELECT id, expires_at, created_at FROM invitations WHERE grants_owner = 1 AND used_at IS NULL AND "
      "revoked_at IS NULL "
      "AND expires_at > ? ORDER BY created_at, id");
  stmt.bind(1, now);
  std::vector<Invitation> out;
  while (stmt.step()) out.push_back(Invitation{stmt.text(0), {}, {}, stmt.integer(1), {}, stmt.integer(2)});
  return out;
}

void Store::revoke_owner_invitation(const std::string& invitation_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  {
    sqlite::Statement stmt =
        db_->prepare("SELECT used_at, revoked_at FROM invitations WHERE id = ? AND grants_owner = 1");
    stmt.bind(1, invitation_id);
    if (!stmt.step()) throw Error(404, "Приглашение не найдено.");
    if (!stmt.is_null(0)) throw Error(409, "Это приглашение уже использовано.");
    if (!stmt.is_null(1)) return;
  }
  db_->run("UPDATE invitations SET revoked_at = ? WHERE id = ?", {now, invitation_id});
  tx.commit();
}

Session Store::activate(const std::string& code, const std::string& name, std::int64_t now) {
  const std::string display_name = clean_name(name, user_name);
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  const detail::InvitationRow invitation = detail::usable_invitation(*db_, code, now);
  if (!invitation.room_id.empty())
    detail::require_room_space(*db_, invitation.room_id, settings_.caps.members_per_room);
  const User user{codes::new_id(), display_name, invitation.grants_owner, {}};
  db_->run("INSERT INTO users(id, name, owner, created_at) VALUES(?, ?, ?, ?)",
           {user.id, user.name, std::int64_t{user.owner ? 1 : 0}, now});
  if (!invitation.room_id.empty())
    db_->run("INSERT INTO memberships(room_id, user_id, joined_at) VALUES(?, ?, ?)",
             {invitation.room_id, user.id, now});
  db_->run("UPDATE invitations SET used_at = ?, used_by = ? WHERE id = ?", {now, user.id, invitation.id});
  Session session = new_family(user, now);
  tx.commit();
  return session;
}

// Refresh tokens rotate on every use. The desktop client keeps the token of its last sign-in
// or start-up on disk while refreshes during a run rotate only its in-memory copy, so the
// next start legitimately presents a token that was already rotated. Such a token is
// therefore accepted once more and starts a new branch of its family; every other live token
// of the family is superseded. It cannot come back a second time: the next start presents
// the token that this one was exchanged for, so a second return proves a copy, and so does
// a superseded token; either revokes the family. Refreshes with one token within the grace
// period of its rotation or of its return (overlapping requests of one client) all succeed.
Session Store::refresh(const std::string& refresh_token, std::int64_t now,
                       const std::function<void(const std::string& family)>& admit) {
  const std::string hash = codes::secret_hash(refresh_token);
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  bool expired = false, rotated = false, returned = false, superseded = false, revoked = false;
  std::int64_t last_use = 0;
  User user;
  {
    sqlite::Statement stmt = db_->prepare(
        "SELECT r.token_hash, r.family_id, r.expires_at, r.rotated_at, r.superseded_at, f.revoked_at, "
        "u.id, u.name, u.owner, u.revoked_at, r.returned_at FROM refresh_tokens r "
        "JOIN session_families f ON f.id = r.family_id JOIN users u ON u.id = f.user_id WHERE r.token_hash = "
        "?");
    stmt.bind(1, hash);
    if (!stmt.step() || !crypto::equal_constant_time(stmt.text(0), hash)) throw Error(401, text::signed_out);
    expired = stmt.integer(2) <= now;
    rotated = !stmt.is_null(3);
    returned = !stmt.is_null(10);
    last_use = returned ? stmt.integer(10) : stmt.integer(3);
    superseded = !stmt.is_null(4);
    revoked = !stmt.is_null(5) || !stmt.is_null(9);
    user = User{stmt.text(6), stmt.text(7), stmt.integer(8) != 0, stmt.text(1)};
  }
  const std::string family = user.family;

  if (revoked || expired) throw Error(401, text::signed_out);
  if (admit) admit(family);
  const bool past_grace = rotated && now - last_use > settings_.refresh_reuse_grace;
  if (superseded || (returned && past_grace)) {
    revoke_family(family, now);
    tx.commit();
    throw Error(401, text::signed_out);
  }
  if (past_grace) {
    db_->run(
        "UPDATE refresh_tokens SET superseded_at = ? WHERE family_id = ? AND rotated_at IS NULL "
        "AND superseded_at IS NULL",
        {now, family});
    db_->run("DELETE FROM access_tokens WHERE family_id = ?", {family});
    db_->run("UPDATE refresh_tokens SET returned_at = ? WHERE token_hash = ?", {now, hash});
    // The program saves the token this refresh hands out: no token the earlier runs rotated
    // can be on its disk any more, so their rows go once their own grace is over.
    db_->run(
        "DELETE FROM refresh_tokens WHERE family_id = ? AND token_hash <> ? AND rotated_at IS NOT NULL AND "
        "rotated_at < ?",
        {family, hash, now - settings_.refresh_reuse_grace});
  }
  if (!rotated) db_->run("UPDATE refresh_tokens SET rotated_at = ? WHERE token_hash = ?", {now, hash});
  Session session = start_session(user, family, now);
  tx.commit();
  return session;
}

std::string Store::logout(const std::string& refresh_token, const std::optional<User>& caller,
                          std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  std::string family;
  if (!refresh_token.empty()) {
    sqlite::Statement stmt = db_->prepare("SELECT family_id FROM refresh_tokens WHERE token_hash = ?");
    stmt.bind(1, codes::secret_hash(refresh_token));
    if (stmt.step()) family = stmt.text(0);
  }
  if (family.empty() && caller) family = caller->family;
  if (!family.empty()) revoke_family(family, now);
  tx.commit();
  return family;
}

std::optional<User> Store::user_for_access_token(const std::string& access_token, std::int64_t now) {
  const std::string hash = codes::secret_hash(access_token);
  std::lock_guard lock(mutex_);
  sqlite::Statement stmt = db_->prepare(
      "SELECT a.token_hash, a.expires_at, u.id, u.name, u.owner, a.family_id FROM access_tokens a "
      "JOIN session_families f ON f.id = a.family_id JOIN users u ON u.id = f.user_id "
      "WHERE a.token_hash = ? AND f.revoked_at IS NULL AND u.revoked_at IS NULL");
  stmt.bind(1, hash);
  if (!stmt.step() || !crypto::equal_constant_time(stmt.text(0), hash) || stmt.integer(1) <= now)
    return std::nullopt;
  return User{stmt.text(2), stmt.text(3), stmt.integer(4) != 0, stmt.text(5), stmt.integer(1)};
}

// An owner may shut out a user of one of their rooms: the user loses every room, every
// sign-in and every pending conference join. Owners cannot be revoked this way.
void Store::revoke_user(const User& caller, const std::string& user_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  {
    sqlite::Statement target = db_->prepare("SELECT owner FROM users WHERE id = ? AND revoked_at IS NULL");
    target.bind(1, user_id);
    sqlite::Statement shared = db_->prepare(
        "SELECT 1 FROM memberships m JOIN rooms r ON r.id = m.room_id WHERE m.user_id = ? AND r.owner_id = "
        "?");
    shared.bind(1, user_id).bind(2, caller.id);
    if (!target.step() || !shared.step()) throw Error(404, "Пользователь не найден.");
    if (!caller.owner || user_id == caller.id || target.integer(0) != 0)
      throw Error(403, "Этого пользователя нельзя отключить.");
  }
  db_->run("UPDATE users SET revoked_at = ? WHERE id = ?", {now, user_id});
  db_->run("DELETE FROM memberships WHERE user_id = ?", {user_id});
  db_->run("DELETE FROM join_codes WHERE user_id = ?", {user_id});
  db_->run("DELETE FROM access_tokens WHERE family_id IN (SELECT id FROM session_families WHERE user_id = ?)",
           {user_id});
  db_->run("UPDATE session_families SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL",
           {now, user_id});
  tx.commit();
}

}  // namespace tamsell::server
