// Ed25519 and BLAKE2b-512 from libgcrypt, the same library in the Linux and the Windows build.

#include <gcrypt.h>

#include <mutex>

#include "platform/update_platform.h"

namespace tamsell::platform {
namespace {

// libgcrypt must be initialised once per process before any other call. Only public data is
// handled here (keys, signatures, packages), so the secure memory pool is not needed.
bool initialise_gcrypt() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) {
      ready = true;  // the process (or another library in it) has done it already
      return;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

// Owns one S-expression.
class Sexp {
 public:
  Sexp() = default;
  ~Sexp() { gcry_sexp_release(sexp_); }
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  gcry_sexp_t* out() { return &sexp_; }
  gcry_sexp_t get() const { return sexp_; }

 private:
  gcry_sexp_t sexp_ = nullptr;
};

class GcryptSignatureCrypto final : public SignatureCrypto {
 public:
  bool ed25519_verify(std::span<const std::uint8_t, kEd25519PublicKeyBytes> public_key,
                      std::span<const std::uint8_t, kEd25519SignatureBytes> signature,
                      std::span<const std::uint8_t> message) override {
    if (!initialise_gcrypt()) return false;
    Sexp key, sig, data;
    const int half = static_cast<int>(kEd25519SignatureBytes / 2);
    if (gcry_sexp_build(key.out(), nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                        static_cast<int>(public_key.size()), public_key.data()) != 0)
      return false;
    if (gcry_sexp_build(sig.out(), nullptr, "(sig-val(eddsa(r %b)(s %b)))", half, signature.data(), half,
                        signature.data() + half) != 0)
      return false;
    // Pure Ed25519 over the message (SHA-512 inside the algorithm), as libsodium's
    // crypto_sign_verify_detached, which minisign uses.
    if (gcry_sexp_build(data.out(), nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
      return false;
    return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
  }

  Result<std::array<std::uint8_t, kBlake2b512Bytes>> blake2b_512(
      std::span<const std::uint8_t> data) override {
    if (!initialise_gcrypt()) return Error{"libgcrypt could not be initialised"};
    if (gcry_md_get_algo_dlen(GCRY_MD_BLAKE2B_512) != kBlake2b512Bytes)
      return Error{"libgcrypt has no BLAKE2b-512"};
    std::array<std::uint8_t, kBlake2b512Bytes> digest{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
    return digest;
  }
};

}  // namespace

std::unique_ptr<SignatureCrypto> make_signature_crypto() { return std::make_unique<GcryptSignatureCrypto>(); }

}  // namespace tamsell::platform
