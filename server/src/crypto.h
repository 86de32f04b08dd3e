#pragma once
// Small wrappers over OpenSSL: randomness, hashes, HMAC, Base64 and a comparison whose time
// does not depend on where two secrets differ.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamsell::server::crypto {

std::string random_bytes(std::size_t count);    // from the OS-seeded CSPRNG; throws on failure
std::string sha256_hex(std::string_view data);  // lower-case hex, 64 characters
std::string hmac_sha1(std::string_view key, std::string_view data);  // raw 20 bytes
std::string base64(std::string_view data);                           // standard alphabet, padded
std::string base64url(std::string_view data);                        // URL alphabet, no padding
std::optional<std::string> base64url_decode(std::string_view text);
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace tamsell::server::crypto
