#pragma once
// Accounts, sessions, rooms, invitations and conference join codes in SQLite, with the rules
// users see (who may do what, when a code stops working). Every method takes the current time
// in seconds so that the rules can be driven without waiting. Thread-safe: one connection
// behind one mutex, which is ample for a circle of friends.
#include "checkpointer.h"
#include "sqlite.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamsell::server {

// Limits no circle of friends reaches; they keep one account from filling the database.
struct Caps {
  std::int64_t rooms_per_owner = 100;
  std::int64_t members_per_room = 100;
  std::int64_t open_invitations_per_room = 50;
  std::int64_t open_invitations_per_owner = 500;
};

struct StoreSettings {
  std::int64_t access_ttl = 900;
  std::int64_t refresh_ttl = 180LL * 86400;
  std::int64_t refresh_reuse_grace = 60;
  std::int64_t invitation_ttl = 365LL * 86400;
  std::int64_t join_code_ttl = 120;
  std::string group_prefix = "tamsell/";  // a room's id after this prefix names the room too
  // How often a thread of its own checkpoints the write-ahead log (checkpointer.h); zero
  // leaves it to SQLite, inside commits (command-line tools, tests).
  std::chrono::milliseconds checkpoint_period{0};
  Caps caps;
};

struct User {
  std::string id;
  std::string name;
  bool owner = false;
  std::string family;                  // the sign-in (token family) the request came with
  std::int64_t access_expires_at = 0;  // when the access token the request came with runs out
};

struct Session {
  std::string access_token;
  std::string refresh_token;
  User user;
};

struct Room {
  std::string id;
  std::string name;
  std::string owner_id;
  std::int64_t members = 0;
};

struct Member {
  std::string id;
  std::string name;
  bool owner = false;
};

struct Invitation {
  std::string id;
  std::string room_id;
  std::string room_name;
  std::int64_t expires_at = 0;
  std::string code;  // only right after creation
  std::int64_t created_at = 0;
};

struct JoinGrant {
  std::string username;
};

class Store {
 public:
  static std::unique_ptr<Store> open(const std::string& path, StoreSettings settings);

  // Accounts and sign-in (store_sessions.cpp).
  std::string create_owner_invitation(std::int64_t now);
  // Owner invitations not yet used, revoked or expired, oldest first (room fields empty).
  std::vector<Invitation> open_owner_invitations(std::int64_t now);
  // Error 404 for no such owner invitation, 409 when it was already used; revoking twice is fine.
  void revoke_owner_invitation(const std::string& invitation_id, std::int64_t now);
  Session activate(const std::string& code, const std::string& name, std::int64_t now);
  // `admit` is called with the token's sign-in (family) before anything changes; it may throw.
  Session refresh(const std::string& refresh_token, std::int64_t now,
                  const std::function<void(const std::string& family)>& admit = {});
  // Returns the sign-in (family) that ended, empty when none was found.
  std::string logout(const std::string& refresh_token, const std::optional<User>& caller, std::int64_t now);
  std::optional<User> user_for_access_token(const std::string& access_token, std::int64_t now);
  void revoke_user(const User& caller, const std::string& user_id, std::int64_t now);

  // Rooms, members and invitations (store_rooms.cpp). A room is named by its id or its group.
  std::vector<Room> rooms_of(const User& user);
  Room create_room(const User& user, const std::string& name, std::int64_t now);
  Room room_for_member(const User& user, const std::string& room_id_or_group);
  Room room_for_owner(const User& user, const std::string& room_id_or_group);
  std::vector<Member> members(const Room& room);
  Room remove_member(const User& caller, const std::string& room_id_or_group, const std::string& user_id);
  std::vector<Invitation> open_invitations(const Room& room, std::int64_t now);
  Invitation create_invitation(const User& caller, const Room& room, std::int64_t now);
  Room redeem(const User& user, const std::string& code, std::int64_t now);
  void revoke_invitation(const User& caller, const std::string& invitation_id, std::int64_t now);

  // Conference joins (store_calls.cpp).
  std::string issue_join_code(const User& user, const Room& room, const std::string& location,
                              std::int64_t now);
  std::optional<JoinGrant> spend_join_code(const std::string& code, const std::string& location,
                                           const std::string& username, std::int64_t now);

  bool healthy();
  void purge_expired(std::int64_t now);
  const StoreSettings& settings() const { return settings_; }

 private:
  Store(std::unique_ptr<sqlite::Database> db, StoreSettings settings);
  void migrate();
  Session start_session(const User& user, const std::string& family, std::int64_t now);
  Session new_family(const User& user, std::int64_t now);
  void revoke_family(const std::string& family, std::int64_t now);
  std::optional<Room> find_room(const std::string& room_id_or_group);
  bool is_member(const std::string& room_id, const std::string& user_id);

  std::unique_ptr<sqlite::Database> db_;
  StoreSettings settings_;
  std::mutex mutex_;
  std::unique_ptr<Checkpointer> checkpointer_;  // ends first: it takes mutex_
};

}  // namespace tamsell::server
