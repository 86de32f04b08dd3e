#pragma once
// One thin function per endpoint: read the input, ask the store, shape the answer.
#include "api.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamsell::server {

struct Call {
  const Request& request;
  std::vector<std::string> params;  // decoded path placeholders, in order
  const std::map<std::string, std::string>& query;
  std::optional<User> user;  // set when the request carried a valid token
  std::int64_t now = 0;
  std::string source;  // client address for rate limits

  const User& signed_in() const { return *user; }  // routes that require a user
  nlohmann::json body() const;                     // the JSON object sent, or Error 400
};

Response json_answer(int status, const nlohmann::json& body);
Response no_content();

namespace handlers {
Response health(Services&, const Call&);
Response update_manifest(Services&, const Call&);
Response update_package(Services&, const Call&);  // update_packages.cpp
Response activate(Services&, const Call&);
Response refresh(Services&, const Call&);
Response logout(Services&, const Call&);
Response list_rooms(Services&, const Call&);
Response create_room(Services&, const Call&);
Response list_members(Services&, const Call&);
Response remove_member(Services&, const Call&);
Response list_invitations(Services&, const Call&);
Response create_invitation(Services&, const Call&);
Response redeem(Services&, const Call&);
Response revoke_invitation(Services&, const Call&);
Response revoke_user(Services&, const Call&);
Response call_credentials(Services&, const Call&);
Response turn_credentials(Services&, const Call&);
Response conference_auth(Services&, const Call&);
Response presence_join(Services&, const Call&);  // presence_handlers.cpp
Response presence_leave(Services&, const Call&);
Response presence_snapshot(Services&, const Call&);
Response presence_stream(Services&, const Call&);
}  // namespace handlers

}  // namespace tamsell::server
