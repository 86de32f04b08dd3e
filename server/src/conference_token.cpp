#include "conference_token.h"

#include "crypto.h"

#include <jwt.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamsell::server {

namespace {
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct JwtFree {
  void operator()(jwt_t* token) const { jwt_free(token); }
};
struct JwtStringFree {
  void operator()(char* text) const { std::free(text); }
};
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};

constexpr std::size_t coordinate_size = 32;  // P-256

std::string fixed_width(const BIGNUM* number) {
  std::string out(coordinate_size, '\0');
  if (BN_bn2binpad(number, reinterpret_cast<unsigned char*>(out.data()), coordinate_size) != coordinate_size)
    throw std::runtime_error("EC number does not fit 32 bytes");
  return out;
}

std::string public_coordinate(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) throw std::runtime_error("cannot read the EC public key");
  std::unique_ptr<BIGNUM, BnFree> number(raw);
  return crypto::base64url(fixed_width(number.get()));
}
}  // namespace

void SigningKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

SigningKey::SigningKey(evp_pkey_st* key) : key_(key) {
  char group[64] = {};
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC ||
      EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
      std::string_view(group) != "prime256v1")
    throw std::runtime_error("the JWT key must be an EC P-256 (prime256v1) private key");
}

SigningKey SigningKey::load_pem(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (key == nullptr) throw std::runtime_error("the JWT key file holds no PEM private key");
  return SigningKey(key);
}

SigningKey SigningKey::load_pem_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the JWT key file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return load_pem(text.str());
}

SigningKey SigningKey::generate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("cannot generate an EC key");
  return SigningKey(key);
}

std::string SigningKey::private_pem() const {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("cannot write the EC key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

nlohmann::json SigningKey::public_jwk() const {
  return {{"kty", "EC"},
          {"alg", "ES256"},
          {"crv", "P-256"},
          {"x", public_coordinate(key_.get(), OSSL_PKEY_PARAM_EC_PUB_X)},
          {"y", public_coordinate(key_.get(), OSSL_PKEY_PARAM_EC_PUB_Y)}};
}

std::string make_join_token(const SigningKey& key, const JoinClaims& claims) {
  // libjwt signs with OpenSSL and writes ES256 signatures as JWS wants them (r || s).
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) throw std::runtime_error("cannot start a JWT");
  const std::unique_ptr<jwt_t, JwtFree> token(raw);
  const std::string pem = key.private_pem();
  const nlohmann::json payload = {{"sub", claims.subject},
                                  {"aud", claims.audience},
                                  {"permissions", join_permissions()},
                                  {"iat", claims.issued_at},
                                  {"exp", claims.issued_at + claims.lifetime},
                                  {"iss", claims.issuer}};
  if (jwt_add_grants_json(token.get(), payload.dump().c_str()) != 0 ||
      jwt_set_alg(token.get(), JWT_ALG_ES256, reinterpret_cast<const unsigned char*>(pem.data()),
                  static_cast<int>(pem.size())) != 0)
    throw std::runtime_error("cannot build the JWT");
  const std::unique_ptr<char, JwtStringFree> encoded(jwt_encode_str(token.get()));
  if (!encoded) throw std::runtime_error("ES256 signing failed");
  return encoded.get();
}

}  // namespace tamsell::server
