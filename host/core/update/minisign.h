#pragma once
// minisign signatures: the public key setting, the signature file and their verification as
// minisign itself verifies (key id, the signature over the data or its BLAKE2b-512 hash, and
// the global signature over the trusted comment). The primitives come from the platform.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/update_platform.h"

namespace tamsell::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, platform::kEd25519PublicKeyBytes> key{};
};

// The built-in setting: Base64 of the two-line public-key file ("untrusted comment: ..." and
// the Base64 of "Ed", key id and key). A malformed setting is an Error.
platform::Result<MinisignPublicKey> parse_public_key_setting(std::string_view setting);

// Verifies `data` against `signature_base64` (the Base64 of a .minisig file's text). Success
// only when every check passes, with the trusted comment (which the global signature covers);
// the Error says which check failed.
platform::Result<std::string> verify_minisign(platform::SignatureCrypto& crypto, const MinisignPublicKey& key,
                                              std::string_view signature_base64,
                                              std::span<const std::uint8_t> data);

}  // namespace tamsell::update
