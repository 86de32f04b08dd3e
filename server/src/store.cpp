#include "store.h"

#include "codes.h"
#include "error.h"

namespace tamsell::server {

namespace {
// Each entry moves the schema one version forward; applied in order inside one transaction.
const char* const migrations[] = {
    R"sql(
CREATE TABLE users(
  id TEXT PRIMARY KEY, name TEXT NOT NULL, owner INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL, revoked_at INTEGER);
CREATE TABLE rooms(
  id TEXT PRIMARY KEY, name TEXT NOT NULL, owner_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL);
CREATE TABLE memberships(
  room_id TEXT NOT NULL REFERENCES rooms(id), user_id TEXT NOT NULL REFERENCES users(id),
  joined_at INTEGER NOT NULL, PRIMARY KEY(room_id, user_id));
CREATE INDEX memberships_user ON memberships(user_id);
CREATE TABLE invitations(
  id TEXT PRIMARY KEY, code_hash TEXT NOT NULL UNIQUE, room_id TEXT REFERENCES rooms(id),
  grants_owner INTEGER NOT NULL DEFAULT 0, created_by TEXT, created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL, used_at INTEGER, used_by TEXT, revoked_at INTEGER);
CREATE INDEX invitations_room ON invitations(room_id);
CREATE TABLE session_families(
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL, revoked_at INTEGER);
CREATE INDEX session_families_user ON session_families(user_id);
CREATE TABLE refresh_tokens(
  token_hash TEXT PRIMARY KEY, family_id TEXT NOT NULL REFERENCES session_families(id),
  created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, rotated_at INTEGER, superseded_at INTEGER);
CREATE INDEX refresh_tokens_family ON refresh_tokens(family_id);
CREATE TABLE access_tokens(
  token_hash TEXT PRIMARY KEY, family_id TEXT NOT NULL REFERENCES session_families(id),
  expires_at INTEGER NOT NULL);
CREATE INDEX access_tokens_family ON access_tokens(family_id);
CREATE INDEX access_tokens_expiry ON access_tokens(expires_at);
CREATE TABLE join_codes(
  code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, room_id TEXT NOT NULL, location TEXT NOT NULL,
  username TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX join_codes_member ON join_codes(room_id, user_id);
)sql",
    // When a rotated refresh token came back after the grace (the saved token of a later
    // start); it may do so only once.
    "ALTER TABLE refresh_tokens ADD COLUMN returned_at INTEGER;",
};
}  // namespace

Store::Store(std::unique_ptr<sqlite::Database> db, StoreSettings settings)
    : db_(std::move(db)), settings_(std::move(settings)) {}

std::unique_ptr<Store> Store::open(const std::string& path, StoreSettings settings) {
  std::unique_ptr<Store> store(new Store(sqlite::Database::open(path), std::move(settings)));
  store->migrate();
  if (store->settings_.checkpoint_period.count() > 0) {
    store->db_->disable_automatic_checkpoints();
    store->checkpointer_ =
        std::make_unique<Checkpointer>(path, store->mutex_, store->settings_.checkpoint_period);
  }
  return store;
}

void Store::migrate() {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  const int current = db_->user_version();
  const int latest = static_cast<int>(std::size(migrations));
  if (current > latest)
    throw std::runtime_error("the database is newer than this program (schema " + std::to_string(current) +
                             ")");
  for (int version = current; version < latest; ++version) db_->exec(migrations[version]);
  if (current != latest) db_->set_user_version(latest);
  tx.commit();
}

bool Store::healthy() {
  std::lock_guard lock(mutex_);
  sqlite::Statement stmt = db_->prepare("SELECT 1");
  return stmt.step() && stmt.integer(0) == 1;
}

void Store::purge_expired(std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  db_->run("DELETE FROM access_tokens WHERE expires_at <= ?", {now});
  db_->run("DELETE FROM join_codes WHERE expires_at <= ?", {now});
  db_->run("DELETE FROM refresh_tokens WHERE expires_at <= ?", {now});
  // A superseded token only ever comes back as a copy; past the grace its row is not worth
  // keeping (presented then, it is simply unknown).
  db_->run("DELETE FROM refresh_tokens WHERE superseded_at IS NOT NULL AND superseded_at < ?",
           {now - settings_.refresh_reuse_grace});
  tx.commit();
}

// Called with the mutex held and inside a transaction.
Session Store::start_session(const User& user, const std::string& family, std::int64_t now) {
  Session session{codes::new_token(), codes::new_token(), user};
  session.user.family = family;
  db_->run("INSERT INTO access_tokens(token_hash, family_id, expires_at) VALUES(?, ?, ?)",
           {codes::secret_hash(session.access_token), family, now + settings_.access_ttl});
  db_->run("INSERT INTO refresh_tokens(token_hash, family_id, created_at, expires_at) VALUES(?, ?, ?, ?)",
           {codes::secret_hash(session.refresh_token), family, now, now + settings_.refresh_ttl});
  return session;
}

Session Store::new_family(const User& user, std::int64_t now) {
  const std::string family = codes::new_id();
  db_->run("INSERT INTO session_families(id, user_id, created_at) VALUES(?, ?, ?)", {family, user.id, now});
  return start_session(user, family, now);
}

void Store::revoke_family(const std::string& family, std::int64_t now) {
  db_->run("UPDATE session_families SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", {now, family});
  db_->run("DELETE FROM access_tokens WHERE family_id = ?", {family});
}

std::optional<Room> Store::find_room(const std::string& room_id_or_group) {
  // Reconnecting clients send the conference group back as the room id.
  std::string id = room_id_or_group;
  if (!settings_.group_prefix.empty() && id.starts_with(settings_.group_prefix) &&
      id.size() > settings_.group_prefix.size())
    id.erase(0, settings_.group_prefix.size());
  sqlite::Statement stmt = db_->prepare(
      "SELECT r.id, r.name, r.owner_id, (SELECT COUNT(*) FROM memberships m WHERE m.room_id = r.id) "
      "FROM rooms r WHERE r.id = ?");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return Room{stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3)};
}

bool Store::is_member(const std::string& room_id, const std::string& user_id) {
  sqlite::Statement stmt = db_->prepare("SELECT 1 FROM memberships WHERE room_id = ? AND user_id = ?");
  stmt.bind(1, room_id).bind(2, user_id);
  return stmt.step();
}

}  // namespace tamsell::server
