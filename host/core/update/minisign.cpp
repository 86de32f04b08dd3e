#include "core/update/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/update/base64.h"

namespace tamsell::update {
namespace {

using platform::Error;
using platform::Result;

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kSignatureLineBytes = 2 + kKeyIdBytes + platform::kEd25519SignatureBytes;
constexpr std::size_t kPublicKeyLineBytes = 2 + kKeyIdBytes + platform::kEd25519PublicKeyBytes;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

// The text split into lines; "\r\n" endings are accepted as minisign accepts them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // minisign prints key ids as the little-endian number they encode.
  for (std::size_t i = bytes.size(); i-- > 0;) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key_setting(std::string_view setting) {
  const auto file = decode_base64(setting);
  if (!file) return Error{"the update public key is not Base64"};
  const auto lines = lines_of(as_text(*file));
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
    return Error{"the update public key is not a minisign public key file"};
  const auto key_line = decode_base64(lines[1]);
  if (!key_line || key_line->size() != kPublicKeyLineBytes || (*key_line)[0] != 'E' || (*key_line)[1] != 'd')
    return Error{"the update public key is not an Ed25519 minisign key"};
  MinisignPublicKey key;
  std::copy_n(key_line->begin() + 2, kKeyIdBytes, key.key_id.begin());
  std::copy_n(key_line->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

Result<std::string> verify_minisign(platform::SignatureCrypto& crypto, const MinisignPublicKey& key,
                                    std::string_view signature_base64, std::span<const std::uint8_t> data) {
  const auto file = decode_base64(signature_base64);
  if (!file) return Error{"the package signature is not Base64"};
  const auto lines = lines_of(as_text(*file));
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return Error{"the package signature is not a minisign signature file"};

  const auto signature_line = decode_base64(lines[1]);
  if (!signature_line || signature_line->size() != kSignatureLineBytes)
    return Error{"the package signature line is malformed"};
  const std::uint8_t algorithm_0 = (*signature_line)[0];
  const std::uint8_t algorithm_1 = (*signature_line)[1];
  const bool prehashed = algorithm_0 == 'E' && algorithm_1 == 'D';
  const bool legacy = algorithm_0 == 'E' && algorithm_1 == 'd';
  if (!prehashed && !legacy) return Error{"the package signature uses an unknown algorithm"};

  const std::span<const std::uint8_t> key_id(signature_line->data() + 2, kKeyIdBytes);
  if (!std::equal(key_id.begin(), key_id.end(), key.key_id.begin()))
    return Error{"the package was signed with another key (key id " + hex(key_id) + ", expected " +
                 hex(key.key_id) + ")"};
  const std::span<const std::uint8_t, platform::kEd25519SignatureBytes> signature(
      signature_line->data() + 2 + kKeyIdBytes, platform::kEd25519SignatureBytes);

  bool data_verified = false;
  if (prehashed) {
    auto digest = crypto.blake2b_512(data);
    if (!digest) return digest.error();
    data_verified = crypto.ed25519_verify(key.key, signature, digest.value());
  } else {
    data_verified = crypto.ed25519_verify(key.key, signature, data);
  }
  if (!data_verified) return Error{"the package signature does not verify"};

  // The global signature covers the data signature and the trusted comment together.
  const auto global_signature = decode_base64(lines[3]);
  if (!global_signature || global_signature->size() != platform::kEd25519SignatureBytes)
    return Error{"the package signature's global signature is malformed"};
  const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
  std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  if (!crypto.ed25519_verify(
          key.key,
          std::span<const std::uint8_t, platform::kEd25519SignatureBytes>(global_signature->data(), 64),
          global_message))
    return Error{"the package signature's trusted comment does not verify"};
  return std::string(trusted_comment);
}

}  // namespace tamsell::update
