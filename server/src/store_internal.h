#pragma once
// Pieces shared by the store's source files; not part of its interface.
#include "sqlite.h"

#include <cstdint>
#include <string>

namespace tamsell::server::detail {

// The invitation a typed code names, checked for use, revocation and expiry (throws Error).
struct InvitationRow {
  std::string id;
  std::string room_id;  // empty for an owner invitation
  bool grants_owner = false;
};
InvitationRow usable_invitation(sqlite::Database& db, const std::string& typed_code, std::int64_t now);

// Throws Error 409 when the room already has `cap` members.
void require_room_space(sqlite::Database& db, const std::string& room_id, std::int64_t cap);

}  // namespace tamsell::server::detail
