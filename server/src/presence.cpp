#include "presence.h"

#include <algorithm>

namespace tamsell::server {

RoomPresence Presence::record(const std::string& room_id) const {
  RoomPresence out{room_id, 0, {}};
  const auto room = rooms_.find(room_id);
  if (room == rooms_.end()) return out;
  std::map<std::string, PresentPerson> by_user;
  for (const auto& [family, entry] : room->second) {
    auto [person, added] =
        by_user.try_emplace(entry.user_id, PresentPerson{entry.user_id, entry.name, entry.since});
    if (!added) person->second.since = std::min(person->second.since, entry.since);
  }
  for (auto& [user, person] : by_user) out.people.push_back(std::move(person));
  std::sort(out.people.begin(), out.people.end(), [](const PresentPerson& a, const PresentPerson& b) {
    if (a.since != b.since) return a.since < b.since;
    if (a.name != b.name) return a.name < b.name;
    return a.user_id < b.user_id;
  });
  if (!out.people.empty()) out.since = out.people.front().since;
  return out;
}

void Presence::publish(const RoomPresence& room) {
  for (auto& [id, subscriber] : subscribers_)
    if (subscriber.changed && subscriber.rooms.contains(room.room_id)) subscriber.changed(room);
}

void Presence::change_room(const std::string& room_id, const std::function<void(Families&)>& change) {
  RoomPresence before = record(room_id);
  change(rooms_[room_id]);
  if (rooms_[room_id].empty()) rooms_.erase(room_id);
  RoomPresence after = record(room_id);
  if (after != before) publish(after);
}

void Presence::end_subscribers(const std::function<bool(const PresenceSubscriber&)>& which) {
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if (which(it->second)) {
      const auto ended = std::move(it->second.ended);
      it = subscribers_.erase(it);
      if (ended) ended();
    } else {
      ++it;
    }
  }
}

void Presence::join(const std::string& room_id, const PresenceIdentity& who, std::int64_t now) {
  std::lock_guard lock(mutex_);
  change_room(room_id, [&](Families& families) {
    auto [entry, added] = families.try_emplace(who.family, Entry{who.user_id, who.name, now, now});
    entry->second.last_seen = now;
  });
}

void Presence::leave(const std::string& room_id, const std::string& family) {
  std::lock_guard lock(mutex_);
  if (!rooms_.contains(room_id)) return;
  change_room(room_id, [&](Families& families) { families.erase(family); });
}

void Presence::sweep(std::int64_t now) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> stale;
  for (const auto& [room_id, families] : rooms_)
    for (const auto& [family, entry] : families)
      if (now - entry.last_seen >= expiry_seconds) {
        stale.push_back(room_id);
        break;
      }
  for (const std::string& room_id : stale)
    change_room(room_id, [&](Families& families) {
      std::erase_if(families,
                    [&](const auto& item) { return now - item.second.last_seen >= expiry_seconds; });
    });
}

void Presence::end_sign_in(const std::string& family) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> where;
  for (const auto& [room_id, families] : rooms_)
    if (families.contains(family)) where.push_back(room_id);
  for (const std::string& room_id : where)
    change_room(room_id, [&](Families& families) { families.erase(family); });
  end_subscribers([&](const PresenceSubscriber& s) { return s.family == family; });
}

void Presence::end_user(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  // Their channels go first, so that no news of the rooms they just lost reaches them.
  end_subscribers([&](const PresenceSubscriber& s) { return s.user_id == user_id; });
  std::vector<std::string> where;
  for (const auto& [room_id, families] : rooms_)
    for (const auto& [family, entry] : families)
      if (entry.user_id == user_id) {
        where.push_back(room_id);
        break;
      }
  for (const std::string& room_id : where)
    change_room(room_id, [&](Families& families) {
      std::erase_if(families, [&](const auto& item) { return item.second.user_id == user_id; });
    });
}

void Presence::member_removed(const std::string& room_id, const std::string& user_id) {
  std::lock_guard lock(mutex_);
  // Their channels hear once that the call there is gone for them, then nothing more of it.
  const RoomPresence gone{room_id, 0, {}};
  for (auto& [id, subscriber] : subscribers_)
    if (subscriber.user_id == user_id && subscriber.rooms.erase(room_id) > 0) subscriber.changed(gone);
  if (!rooms_.contains(room_id)) return;
  change_room(room_id, [&](Families& families) {
    std::erase_if(families, [&](const auto& item) { return item.second.user_id == user_id; });
  });
}

void Presence::member_added(const std::string& room_id, const std::string& user_id) {
  std::lock_guard lock(mutex_);
  const RoomPresence now = record(room_id);
  for (auto& [id, subscriber] : subscribers_)
    if (subscriber.user_id == user_id && subscriber.rooms.insert(room_id).second && !now.people.empty())
      subscriber.changed(now);
}

std::vector<RoomPresence> Presence::snapshot(const std::set<std::string>& rooms) const {
  std::lock_guard lock(mutex_);
  std::vector<RoomPresence> out;
  for (const auto& [room_id, families] : rooms_)
    if (rooms.contains(room_id)) out.push_back(record(room_id));
  return out;
}

Presence::SubscriptionId Presence::subscribe(PresenceSubscriber subscriber) {
  std::lock_guard lock(mutex_);
  std::vector<RoomPresence> first;
  for (const auto& [room_id, families] : rooms_)
    if (subscriber.rooms.contains(room_id)) first.push_back(record(room_id));
  if (subscriber.snapshot) subscriber.snapshot(first);
  const SubscriptionId id = next_id_++;
  subscribers_.emplace(id, std::move(subscriber));
  return id;
}

void Presence::unsubscribe(SubscriptionId id) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

std::size_t Presence::subscriber_count() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace tamsell::server
