#pragma once
// Standard Base64 (RFC 4648, with padding) as minisign and the update manifest use it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tamsell::update {

// std::nullopt for anything but canonical padded Base64: characters outside the alphabet,
// blanks, a wrong length, misplaced padding or stray bits in the last character.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tamsell::update
