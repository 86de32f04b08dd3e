#pragma once
// Who is in which room's call right now. Live state in memory only: a restart empties it and
// the programs' next heartbeats fill it again. No I/O and no clock of its own (every call that
// depends on time is given `now`), so the rules can be driven in tests without waiting.
//
// A presence belongs to one sign-in in one room; a user with two devices in a call has two
// presences and is listed once. Push channels subscribe with the rooms their user is a member
// of and hear about every change of those rooms. Thread-safe: one mutex; subscribers are
// called with it held, in the order the changes happened, so they must only queue the news
// (never block, never call back into the registry).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tamsell::server {

struct PresentPerson {
  std::string user_id;
  std::string name;
  std::int64_t since = 0;  // unix seconds: the earliest of the user's presences in the room

  bool operator==(const PresentPerson&) const = default;
};

// One room's call: people ordered by `since`, then name. No people and `since` 0: no call.
struct RoomPresence {
  std::string room_id;
  std::int64_t since = 0;
  std::vector<PresentPerson> people;

  bool operator==(const RoomPresence&) const = default;
};

struct PresenceSubscriber {
  std::string user_id;
  std::string family;                                              // the sign-in the channel was opened with
  std::set<std::string> rooms;                                     // where the user is a member
  std::function<void(const std::vector<RoomPresence>&)> snapshot;  // once, before any change
  std::function<void(const RoomPresence&)> changed;
  std::function<void()> ended;  // the sign-in ended; the registry has already forgotten it
};

// Who is joining or refreshing.
struct PresenceIdentity {
  std::string user_id;
  std::string name;
  std::string family;
};

class Presence {
 public:
  static constexpr std::int64_t heartbeat_seconds = 15;
  // A presence with no heartbeat for this long ends (a program that crashed or lost its network).
  static constexpr std::int64_t expiry_seconds = 45;

  void join(const std::string& room_id, const PresenceIdentity& who, std::int64_t now);
  void leave(const std::string& room_id, const std::string& family);
  void sweep(std::int64_t now);

  // Ends the sign-in's presences and closes its channels (logout).
  void end_sign_in(const std::string& family);
  // Ends all of the user's presences and channels (the user was revoked).
  void end_user(const std::string& user_id);
  // The user's presences in the room end, and the room's news stops reaching them.
  void member_removed(const std::string& room_id, const std::string& user_id);
  // The user's channels start hearing about the room (and learn its call, if there is one).
  void member_added(const std::string& room_id, const std::string& user_id);

  // The calls under way among `rooms`, ordered by room id.
  std::vector<RoomPresence> snapshot(const std::set<std::string>& rooms) const;

  using SubscriptionId = std::uint64_t;
  SubscriptionId subscribe(PresenceSubscriber subscriber);
  void unsubscribe(SubscriptionId id);  // unknown ids are ignored
  std::size_t subscriber_count() const;

 private:
  struct Entry {
    std::string user_id;
    std::string name;
    std::int64_t since = 0;
    std::int64_t last_seen = 0;
  };
  using Families = std::map<std::string, Entry>;  // by sign-in

  RoomPresence record(const std::string& room_id) const;
  // Runs `change` on the room's presences and tells the subscribers when the record changed.
  void change_room(const std::string& room_id, const std::function<void(Families&)>& change);
  void publish(const RoomPresence& room);
  void end_subscribers(const std::function<bool(const PresenceSubscriber&)>& which);

  mutable std::mutex mutex_;
  std::map<std::string, Families> rooms_;
  std::map<SubscriptionId, PresenceSubscriber> subscribers_;
  SubscriptionId next_id_ = 1;
};

}  // namespace tamsell::server
