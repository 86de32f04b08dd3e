// Sealing of the session token on POSIX, in place of DPAPI: AES-256-GCM under a per-user key.
//
// Sealed blob, version 1:
//   byte 0      format version (1)
//   byte 1      where the key lives (KeySource: 1 Secret Service, 2 key file)
//   bytes 2-13  random 96-bit nonce
//   then        ciphertext (as long as the plain text), then the 16-byte GCM tag
// Bytes 0-1 are authenticated as associated data, so neither can be altered unnoticed. The
// key source is recorded so that a blob sealed while no Secret Service answered can still be
// opened after one appears (and the other way round).

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "platform/posix/posix_parts.h"

namespace tamsell::platform::posix {
namespace {

constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Wipes the key when the scope ends, whichever way.
struct KeyWipe {
  Key& key;
  ~KeyWipe() { OPENSSL_cleanse(key.data(), key.size()); }
};

Error crypto_error(const char* step) { return Error{std::string("session key cipher failed: ") + step}; }

}  // namespace

Sealer::Sealer(std::filesystem::path key_dir, bool desktop_keyring)
    : key_dir_(std::move(key_dir)), desktop_keyring_(desktop_keyring) {}

Result<Bytes> Sealer::seal(std::span<const std::uint8_t> plain) {
  KeySource source = KeySource::key_file;
  Result<Key> key = Error{};
  if (desktop_keyring_) {
    key = secret_service_key(true);
    if (key) source = KeySource::secret_service;
  }
  if (source == KeySource::key_file) key = key_file_key(key_dir_, true);
  if (!key) return key.error();
  KeyWipe wipe{key.value()};

  Bytes sealed(kHeaderBytes + kNonceBytes + plain.size() + kTagBytes);
  sealed[0] = kFormatVersion;
  sealed[1] = static_cast<std::uint8_t>(source);
  std::uint8_t* nonce = sealed.data() + kHeaderBytes;
  std::uint8_t* cipher = nonce + kNonceBytes;
  if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1) return crypto_error("random nonce");

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.value().data(), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, sealed.data(), static_cast<int>(kHeaderBytes)) !=
          1 ||
      EVP_EncryptUpdate(context.get(), cipher, &length, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), cipher + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          cipher + plain.size()) != 1) {
    return crypto_error("encrypt");
  }
  return sealed;
}

Result<Bytes> Sealer::open(std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kHeaderBytes + kNonceBytes + kTagBytes || sealed[0] != kFormatVersion) {
    return Error{"the sealed session has an unknown format"};
  }
  Result<Key> key = Error{};
  switch (static_cast<KeySource>(sealed[1])) {
    case KeySource::secret_service:
      key = secret_service_key(false);
      break;
    case KeySource::key_file:
      key = key_file_key(key_dir_, false);
      break;
    default:
      return Error{"the sealed session names an unknown key"};
  }
  if (!key) return key.error();
  KeyWipe wipe{key.value()};

  const std::uint8_t* nonce = sealed.data() + kHeaderBytes;
  const std::uint8_t* cipher = nonce + kNonceBytes;
  const std::size_t cipher_size = sealed.size() - kHeaderBytes - kNonceBytes - kTagBytes;
  Bytes tag(cipher + cipher_size, cipher + cipher_size + kTagBytes);
  Bytes plain(cipher_size);

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.value().data(), nonce) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, sealed.data(), static_cast<int>(kHeaderBytes)) !=
          1 ||
      EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher, static_cast<int>(cipher_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) !=
          1 ||
      EVP_DecryptFinal_ex(context.get(), plain.data() + length, &length) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Error{"the sealed session does not open with this user's key"};
  }
  return plain;
}

}  // namespace tamsell::platform::posix
