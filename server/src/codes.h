#pragma once
// Secrets and identifiers the service hands out.
//   tokens: 256 random bits, Base64url; kept in the database only as SHA-256 hashes.
//   invitation codes: "TAM-XXXX-XXXX-XXXX", 12 characters of a 32-letter alphabet without
//     0/O and 1/I (60 bits), read back forgivingly (case, spaces, dashes, missing prefix).
//   ids: 64 random bits as hex; not secret, only unique and opaque.
#include <optional>
#include <string>
#include <string_view>

namespace tamsell::server::codes {

inline constexpr std::string_view code_alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

std::string new_token();
std::string new_id();
std::string new_invitation_code();

// The canonical form of a code as a user may type it, or nothing when it cannot be one.
std::optional<std::string> normalize_invitation_code(std::string_view typed);

// The stored form of a token or canonical code.
std::string secret_hash(std::string_view secret);

}  // namespace tamsell::server::codes
