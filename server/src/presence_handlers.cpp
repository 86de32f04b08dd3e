// The presence endpoints: the heartbeat, its end, the snapshot and the push channel.
#include "api_handlers.h"

#include "error.h"

#include <algorithm>
#include <set>

namespace tamsell::server {

using nlohmann::json;

namespace {
json room_presence_json(const RoomPresence& room, const std::string& viewer_id) {
  json people = json::array();
  for (const PresentPerson& person : room.people)
    people.push_back({{"userId", person.user_id},
                      {"name", person.name},
                      {"since", person.since},
                      {"self", person.user_id == viewer_id}});
  return {{"roomId", room.room_id}, {"since", room.since}, {"people", people}};
}

json snapshot_json(const std::vector<RoomPresence>& rooms, const std::string& viewer_id) {
  json out = json::array();
  for (const RoomPresence& room : rooms) out.push_back(room_presence_json(room, viewer_id));
  return {{"rooms", out}};
}

std::set<std::string> room_ids(Store& store, const User& user) {
  std::set<std::string> ids;
  for (const Room& room : store.rooms_of(user)) ids.insert(room.id);
  return ids;
}

// One server-sent event; JSON never holds a raw line break, so one data line carries it.
std::string sse_event(const char* name, const json& data) {
  return std::string("event: ") + name +
         "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}
}  // namespace

namespace handlers {

Response presence_join(Services& s, const Call& call) {
  const User& user = call.signed_in();
  const Room room = s.store.room_for_member(user, call.params[0]);
  s.presence.join(room.id, PresenceIdentity{user.id, user.name, user.family}, call.now);
  return json_answer(200, {{"heartbeatSeconds", Presence::heartbeat_seconds},
                           {"expiresInSeconds", Presence::expiry_seconds}});
}

Response presence_leave(Services& s, const Call& call) {
  const Room room = s.store.room_for_member(call.signed_in(), call.params[0]);
  s.presence.leave(room.id, call.signed_in().family);
  return no_content();
}

Response presence_snapshot(Services& s, const Call& call) {
  const User& user = call.signed_in();
  return json_answer(200, snapshot_json(s.presence.snapshot(room_ids(s.store, user)), user.id));
}

// The push channel: the snapshot first, then every change of the user's rooms. It ends when
// the access token it was opened with runs out (the program opens a new one with a fresh
// token) or when its sign-in ends.
Response presence_stream(Services& s, const Call& call) {
  const User user = call.signed_in();
  auto taken = s.presence_streams.take(user.id, user.family);
  if (!taken.slot)
    throw Error(
        429,
        taken.refusal == StreamSlots::Refusal::total
            ? "Сервер сейчас перегружен. Список собеседников обновится чуть позже."
            : "Открыто слишком много подключений к списку собеседников. Закройте лишние окна программы.",
        30);
  Response response;
  // Held by the network layer until the channel ends.
  response.hold = std::move(taken.slot);
  response.set("Content-Type", "text/event-stream; charset=utf-8");
  response.set("Cache-Control", "no-store");
  response.set("X-Accel-Buffering", "no");
  response.set("X-Content-Type-Options", "nosniff");
  auto body = std::make_shared<StreamBody>();
  body->keep_alive = std::chrono::seconds(20);
  body->keep_alive_text = ": keep-alive\n\n";
  body->lifetime = std::chrono::seconds(std::max<std::int64_t>(0, user.access_expires_at - call.now));
  body->open = [&presence = s.presence, user, rooms = room_ids(s.store, user)](
                   const std::shared_ptr<StreamWriter>& writer) -> std::function<void()> {
    const auto id = presence.subscribe(
        PresenceSubscriber{user.id, user.family, rooms,
                           [writer, viewer = user.id](const std::vector<RoomPresence>& all) {
                             writer->send(sse_event("snapshot", snapshot_json(all, viewer)));
                           },
                           [writer, viewer = user.id](const RoomPresence& room) {
                             writer->send(sse_event("room", room_presence_json(room, viewer)));
                           },
                           [writer] { writer->close(); }});
    return [&presence, id] { presence.unsubscribe(id); };
  };
  response.stream = std::move(body);
  return response;
}

}  // namespace handlers
}  // namespace tamsell::server
