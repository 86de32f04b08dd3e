#include "api_handlers.h"

#include "error.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamsell::server {

using nlohmann::json;

namespace {
// A text member of the body, at most `max` bytes; Error 400 when absent or of another type.
std::string text_member(const json& body, const char* name, std::size_t max) {
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) throw Error(400, text::bad_request);
  std::string value = found->get<std::string>();
  if (value.size() > max) throw Error(400, text::bad_request);
  return value;
}

constexpr std::size_t max_id = 200;
constexpr std::size_t max_code = 64;
constexpr std::size_t max_token = 256;
constexpr std::size_t max_name_bytes = 1024;  // the character limits are checked by the store

json room_json(const Room& room, const User& user) {
  return {
      {"id", room.id}, {"name", room.name}, {"members", room.members}, {"owner", room.owner_id == user.id}};
}

json invitation_json(const Invitation& invitation) {
  return {{"id", invitation.id},
          {"roomId", invitation.room_id},
          {"roomName", invitation.room_name},
          {"expiresAt", invitation.expires_at}};
}

json session_json(const Session& session) {
  return {{"accessToken", session.access_token},
          {"refreshToken", session.refresh_token},
          {"user", {{"id", session.user.id}, {"name", session.user.name}, {"owner", session.user.owner}}}};
}

json ice_answer(const TurnCredentials& turn) {
  return {{"iceServers", turn.ice_servers}, {"turnExpiresAt", turn.expires_at}};
}
}  // namespace

json Call::body() const {
  json parsed = json::parse(request.body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw Error(400, text::bad_request);
  return parsed;
}

Response json_answer(int status, const json& body) {
  Response response;
  response.status = status;
  response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  response.set("Content-Type", "application/json; charset=utf-8");
  response.set("Cache-Control", "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  return response;
}

Response no_content() {
  Response response;
  response.status = 204;
  response.set("Cache-Control", "no-store");
  return response;
}

namespace handlers {

Response health(Services& s, const Call&) {
  if (!s.store.healthy()) throw internal_error("the database does not answer");
  return json_answer(200, {{"status", "ok"}});
}

// The release process drops latest.json into releases_dir; without one there is no update.
Response update_manifest(Services& s, const Call&) {
  if (s.config.releases_dir.empty()) return no_content();
  const std::filesystem::path file = std::filesystem::path(s.config.releases_dir) / "latest.json";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return no_content();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const json manifest = json::parse(text.str(), nullptr, false);
  if (!in || manifest.is_discarded() || !manifest.is_object())
    throw internal_error("the update manifest " + file.string() + " is not a JSON object");
  Response response = json_answer(200, manifest);
  return response;
}

Response activate(Services& s, const Call& call) {
  const json body = call.body();
  const std::string code = text_member(body, "code", max_code);
  const std::string name = text_member(body, "name", max_name_bytes);
  return json_answer(200, session_json(s.store.activate(code, name, call.now)));
}

Response refresh(Services& s, const Call& call) {
  const std::string token = text_member(call.body(), "refreshToken", max_token);
  const auto now = static_cast<double>(call.now);
  const auto admit = [now](RateLimiter& limiter, const std::string& key) {
    if (!limiter.allow(key, now)) throw Error(429, text::too_many_refreshes, limiter.retry_after(key, now));
  };
  admit(s.refreshes_per_address, call.source);
  // The sign-in is known only once the token is found; the store asks before it rotates.
  const Session session = s.store.refresh(
      token, call.now, [&](const std::string& family) { admit(s.refreshes_per_sign_in, family); });
  return json_answer(200, session_json(session));
}

Response logout(Services& s, const Call& call) {
  const json body = call.body();
  std::string token;
  if (const auto found = body.find("refreshToken"); found != body.end() && !found->is_null()) {
    if (!found->is_string() || found->get_ref<const std::string&>().size() > max_token)
      throw Error(400, text::bad_request);
    token = found->get<std::string>();
  }
  const std::string family = s.store.logout(token, call.user, call.now);
  if (!family.empty()) s.presence.end_sign_in(family);
  return no_content();
}

Response list_rooms(Services& s, const Call& call) {
  json rooms = json::array();
  for (const Room& room : s.store.rooms_of(call.signed_in()))
    rooms.push_back(room_json(room, call.signed_in()));
  return json_answer(200, {{"rooms", rooms}});
}

Response create_room(Services& s, const Call& call) {
  const std::string name = text_member(call.body(), "name", max_name_bytes);
  const Room room = s.store.create_room(call.signed_in(), name, call.now);
  s.presence.member_added(room.id, call.signed_in().id);
  return json_answer(201, {{"room", room_json(room, call.signed_in())}});
}

Response list_members(Services& s, const Call& call) {
  const Room room = s.store.room_for_member(call.signed_in(), call.params[0]);
  json members = json::array();
  for (const Member& m : s.store.members(room))
    members.push_back({{"id", m.id}, {"name", m.name}, {"owner", m.owner}});
  return json_answer(200, {{"members", members}});
}

Response remove_member(Services& s, const Call& call) {
  const Room room = s.store.remove_member(call.signed_in(), call.params[0], call.params[1]);
  s.presence.member_removed(room.id, call.params[1]);
  return no_content();
}

Response list_invitations(Services& s, const Call& call) {
  const auto room_id = call.query.find("roomId");
  if (room_id == call.query.end() || room_id->second.empty()) throw Error(400, text::bad_request);
  const Room room = s.store.room_for_owner(call.signed_in(), room_id->second);
  json invitations = json::array();
  for (const Invitation& invitation : s.store.open_invitations(room, call.now))
    invitations.push_back(invitation_json(invitation));
  return json_answer(200, {{"invitations", invitations}});
}

Response create_invitation(Services& s, const Call& call) {
  const std::string room_id = text_member(call.body(), "roomId", max_id);
  const Room room = s.store.room_for_owner(call.signed_in(), room_id);
  const Invitation invitation = s.store.create_invitation(call.signed_in(), room, call.now);
  json answer = invitation_json(invitation);
  answer["code"] = invitation.code;
  return json_answer(201, answer);
}

Response redeem(Services& s, const Call& call) {
  const std::string code = text_member(call.body(), "code", max_code);
  const Room room = s.store.redeem(call.signed_in(), code, call.now);
  s.presence.member_added(room.id, call.signed_in().id);
  return json_answer(200, {{"roomId", room.id}, {"room", room_json(room, call.signed_in())}});
}

Response revoke_invitation(Services& s, const Call& call) {
  s.store.revoke_invitation(call.signed_in(), call.params[0], call.now);
  return no_content();
}

Response revoke_user(Services& s, const Call& call) {
  s.store.revoke_user(call.signed_in(), call.params[0], call.now);
  s.presence.end_user(call.params[0]);
  return no_content();
}

Response call_credentials(Services& s, const Call& call) {
  const std::string room_id = text_member(call.body(), "roomId", max_id);
  const User& user = call.signed_in();
  const Room room = s.store.room_for_member(user, room_id);
  const std::string group = s.config.galene_group_prefix + room.id;
  const std::string location = s.config.origin + "/group/" + group + "/";
  json answer = ice_answer(make_turn_credentials(s.turn, user.id, call.now));
  answer["group"] = group;
  answer["username"] = user.name;
  answer["authServer"] = s.config.auth_server_url();
  answer["groupLocation"] = location;
  answer["joinCode"] = s.store.issue_join_code(user, room, location, call.now);
  answer["websocketUrl"] = s.config.conference_websocket_url();
  return json_answer(200, answer);
}

Response turn_credentials(Services& s, const Call& call) {
  return json_answer(200, ice_answer(make_turn_credentials(s.turn, call.signed_in().id, call.now)));
}

// Galène's authorisation-server login: a valid join code for this user and group buys a
// conference token that Galène checks with our public key (authKeys).
Response conference_auth(Services& s, const Call& call) {
  const json body = call.body();
  const std::string location = text_member(body, "location", 2048);
  const std::string username = text_member(body, "username", max_name_bytes);
  const std::string password = text_member(body, "password", max_token);
  const auto grant = s.store.spend_join_code(password, location, username, call.now);
  if (!grant) throw Error(403, "Вход в звонок не разрешён.");
  Response response;
  response.body =
      make_join_token(s.key, JoinClaims{grant->username, location, s.config.auth_server_url(), call.now, 30});
  response.set("Content-Type", "application/jwt");
  response.set("Cache-Control", "no-store");
  return response;
}

}  // namespace handlers
}  // namespace tamsell::server
