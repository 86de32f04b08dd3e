// Rooms, their members and their invitations.
#include "store.h"

#include "codes.h"
#include "error.h"
#include "names.h"
#include "store_internal.h"

namespace tamsell::server {

namespace {
const NameRule room_name{60, "Название комнаты должно содержать от 1 до 60 символов.",
                         "В названии комнаты есть недопустимые символы."};

std::int64_t count(sqlite::Database& db, const char* sql, std::vector<sqlite::Value> values) {
  sqlite::Statement stmt = db.prepare(sql);
  for (std::size_t i = 0; i < values.size(); ++i) stmt.bind(static_cast<int>(i + 1), values[i]);
  return stmt.step() ? stmt.integer(0) : 0;
}

const char* const open_invitations_of_room =
    "SELECT COUNT(*) FROM invitations WHERE room_id = ? AND used_at IS NULL AND revoked_at IS NULL AND "
    "expires_at > ?";
const char* const open_invitations_by_owner =
    "SELECT COUNT(*) FROM invitations WHERE created_by = ? AND used_at IS NULL AND revoked_at IS NULL AND "
    "expires_at > ?";

void require_below(std::int64_t have, std::int64_t cap, const std::string& text) {
  if (have >= cap) throw Error(409, text);
}
}  // namespace

namespace detail {
void require_room_space(sqlite::Database& db, const std::string& room_id, std::int64_t cap) {
  require_below(count(db, "SELECT COUNT(*) FROM memberships WHERE room_id = ?", {room_id}), cap,
                "В комнате уже " + std::to_string(cap) + " участников: больше добавить нельзя.");
}
}  // namespace detail

std::vector<Room> Store::rooms_of(const User& user) {
  std::lock_guard lock(mutex_);
  sqlite::Statement stmt = db_->prepare(
      "SELECT r.id, r.name, r.owner_id, (SELECT COUNT(*) FROM memberships c WHERE c.room_id = r.id) "
      "FROM rooms r JOIN memberships m ON m.room_id = r.id WHERE m.user_id = ? ORDER BY r.created_at, r.id");
  stmt.bind(1, user.id);
  std::vector<Room> rooms;
  while (stmt.step()) rooms.push_back(Room{stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3)});
  return rooms;
}

Room Store::create_room(const User& user, const std::string& name, std::int64_t now) {
  if (!user.owner) throw Error(403, "Создавать комнаты может только владелец.");
  const Room room{codes::new_id(), clean_name(name, room_name), user.id, 1};
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  require_below(count(*db_, "SELECT COUNT(*) FROM rooms WHERE owner_id = ?", {user.id}),
                settings_.caps.rooms_per_owner,
                "Можно создать не больше " + std::to_string(settings_.caps.rooms_per_owner) + " комнат.");
  db_->run("INSERT INTO rooms(id, name, owner_id, created_at) VALUES(?, ?, ?, ?)",
           {room.id, room.name, user.id, now});
  db_->run("INSERT INTO memberships(room_id, user_id, joined_at) VALUES(?, ?, ?)", {room.id, user.id, now});
  tx.commit();
  return room;
}

Room Store::room_for_member(const User& user, const std::string& room_id_or_group) {
  std::lock_guard lock(mutex_);
  const auto room = find_room(room_id_or_group);
  if (!room) throw Error(404, text::room_not_found);
  if (!is_member(room->id, user.id)) throw Error(403, text::no_room_access);
  return *room;
}

Room Store::room_for_owner(const User& user, const std::string& room_id_or_group) {
  Room room = room_for_member(user, room_id_or_group);
  if (room.owner_id != user.id) throw Error(403, text::room_owner_only);
  return room;
}

std::vector<Member> Store::members(const Room& room) {
  std::lock_guard lock(mutex_);
  sqlite::Statement stmt = db_->prepare(
      "SELECT u.id, u.name FROM memberships m JOIN users u ON u.id = m.user_id WHERE m.room_id = ? "
      "ORDER BY u.id <> ?, m.joined_at, u.id");
  stmt.bind(1, room.id).bind(2, room.owner_id);
  std::vector<Member> out;
  while (stmt.step()) out.push_back(Member{stmt.text(0), stmt.text(1), stmt.text(0) == room.owner_id});
  return out;
}

Room Store::remove_member(const User& caller, const std::string& room_id_or_group,
                          const std::string& user_id) {
  const Room room = room_for_owner(caller, room_id_or_group);
  if (user_id == room.owner_id) throw Error(409, "Владельца нельзя удалить из его комнаты.");
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  if (db_->run("DELETE FROM memberships WHERE room_id = ? AND user_id = ?", {room.id, user_id}) == 0)
    throw Error(404, "Участник не найден.");
  // A join code already handed out must not let the removed member into the call.
  db_->run("DELETE FROM join_codes WHERE room_id = ? AND user_id = ?", {room.id, user_id});
  tx.commit();
  return room;
}

std::vector<Invitation> Store::open_invitations(const Room& room, std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Statement stmt = db_->prepare(
      "SELECT id, expires_at FROM invitations WHERE room_id = ? AND used_at IS NULL AND revoked_at IS NULL "
      "AND expires_at > ? ORDER BY created_at, id");
  stmt.bind(1, room.id).bind(2, now);
  std::vector<Invitation> out;
  while (stmt.step()) out.push_back(Invitation{stmt.text(0), room.id, room.name, stmt.integer(1), {}});
  return out;
}

Invitation Store::create_invitation(const User& caller, const Room& room, std::int64_t now) {
  Invitation invitation{codes::new_id(), room.id, room.name, now + settings_.invitation_ttl,
                        codes::new_invitation_code()};
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  require_below(count(*db_, open_invitations_of_room, {room.id, now}),
                settings_.caps.open_invitations_per_room,
                "У комнаты уже " + std::to_string(settings_.caps.open_invitations_per_room) +
                    " действующих приглашений. Отзовите ненужные.");
  require_below(count(*db_, open_invitations_by_owner, {caller.id, now}),
                settings_.caps.open_invitations_per_owner,
                "У вас уже " + std::to_string(settings_.caps.open_invitations_per_owner) +
                    " действующих приглашений. Отзовите ненужные.");
  db_->run(
      "INSERT INTO invitations(id, code_hash, room_id, created_by, created_at, expires_at) VALUES(?, ?, ?, "
      "?, ?, ?)",
      {invitation.id, codes::secret_hash(invitation.code), room.id, caller.id, now, invitation.expires_at});
  tx.commit();
  return invitation;
}

Room Store::redeem(const User& user, const std::string& code, std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  const detail::InvitationRow invitation = detail::usable_invitation(*db_, code, now);
  if (invitation.room_id.empty())
    throw Error(409, "Этот код служит для первого входа и не открывает комнату.");
  // A member who enters a code of their own room is simply sent there; the code stays
  // unused for the friend it was meant for.
  if (!is_member(invitation.room_id, user.id)) {
    detail::require_room_space(*db_, invitation.room_id, settings_.caps.members_per_room);
    db_->run("INSERT INTO memberships(room_id, user_id, joined_at) VALUES(?, ?, ?)",
             {invitation.room_id, user.id, now});
    db_->run("UPDATE invitations SET used_at = ?, used_by = ? WHERE id = ?", {now, user.id, invitation.id});
  }
  auto room = find_room(invitation.room_id);
  tx.commit();
  if (!room) throw internal_error("invitation " + invitation.id + " names a missing room");
  return *room;
}

void Store::revoke_invitation(const User& caller, const std::string& invitation_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction tx(*db_);
  {
    sqlite::Statement stmt = db_->prepare(
        "SELECT r.owner_id, i.used_at, i.revoked_at FROM invitations i JOIN rooms r ON r.id = i.room_id "
        "WHERE i.id = ?");
    stmt.bind(1, invitation_id);
    if (!stmt.step()) throw Error(404, "Приглашение не найдено.");
    if (stmt.text(0) != caller.id) throw Error(403, text::room_owner_only);
    if (!stmt.is_null(1)) throw Error(409, "Это приглашение уже использовано.");
    if (!stmt.is_null(2)) return;  // revoking twice changes nothing
  }
  db_->run("UPDATE invitations SET revoked_at = ? WHERE id = ?", {now, invitation_id});
  tx.commit();
}

}  // namespace tamsell::server
