#include "conference_token.h"
#include "crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tamsell::server;
using nlohmann::json;

namespace {
std::vector<std::string> split(const std::string& token) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(token.substr(start, dot - start));
  parts.push_back(token.substr(start));
  return parts;
}

// The public key exactly as Galène will build it from the JWK we print for authKeys.
EVP_PKEY* key_from_jwk(const json& jwk) {
  const std::string point = "\x04" + *crypto::base64url_decode(jwk["x"].get<std::string>()) +
                            *crypto::base64url_decode(jwk["y"].get<std::string>());
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  return key;
}

bool verify_es256(EVP_PKEY* key, const std::string& signing_input, const std::string& raw_signature) {
  if (raw_signature.size() != 64) return false;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw_signature.data());
  ECDSA_SIG_set0(sig, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int der_size = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, der, static_cast<std::size_t>(der_size),
                                   reinterpret_cast<const unsigned char*>(signing_input.data()),
                                   signing_input.size()) == 1;
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return ok;
}
}  // namespace

TEST(Jwt, JoinTokenCarriesGalenesClaimsAndVerifiesWithThePrintedJwk) {
  const SigningKey key = SigningKey::generate();
  const JoinClaims claims{"Маша", "https://t.test/group/tamsell/ab12/", "https://t.test/v1/galene/auth",
                          1700000000, 30};
  const std::string token = make_join_token(key, claims);

  const auto parts = split(token);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(json::parse(*crypto::base64url_decode(parts[0])), json({{"alg", "ES256"}, {"typ", "JWT"}}));
  const json payload = json::parse(*crypto::base64url_decode(parts[1]));
  EXPECT_EQ(payload["sub"], "Маша");
  EXPECT_EQ(payload["aud"], "https://t.test/group/tamsell/ab12/");
  EXPECT_EQ(payload["permissions"], json({"present", "message"}));
  EXPECT_EQ(payload["iat"], 1700000000);
  EXPECT_EQ(payload["exp"], 1700000030);
  EXPECT_EQ(payload["iss"], "https://t.test/v1/galene/auth");

  const json jwk = key.public_jwk();
  EXPECT_EQ(jwk["kty"], "EC");
  EXPECT_EQ(jwk["alg"], "ES256");
  EXPECT_EQ(jwk["crv"], "P-256");
  EVP_PKEY* public_key = key_from_jwk(jwk);
  ASSERT_NE(public_key, nullptr);
  const std::string signature = *crypto::base64url_decode(parts[2]);
  EXPECT_TRUE(verify_es256(public_key, parts[0] + "." + parts[1], signature));

  // A changed claim or another key must not verify.
  json forged = payload;
  forged["permissions"] = json({"op", "present"});
  EXPECT_FALSE(verify_es256(public_key, parts[0] + "." + crypto::base64url(forged.dump()), signature));
  EVP_PKEY* other = key_from_jwk(SigningKey::generate().public_jwk());
  EXPECT_FALSE(verify_es256(other, parts[0] + "." + parts[1], signature));
  EVP_PKEY_free(other);
  EVP_PKEY_free(public_key);
}

TEST(Jwt, KeysLoadFromPemAndOnlyP256IsAccepted) {
  const SigningKey key = SigningKey::generate();
  EXPECT_EQ(SigningKey::load_pem(key.private_pem()).public_jwk(), key.public_jwk());

  EVP_PKEY* p384 = EVP_EC_gen("P-384");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, p384, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  const std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  EVP_PKEY_free(p384);
  EXPECT_THROW(SigningKey::load_pem(pem), std::runtime_error);
  EXPECT_THROW(SigningKey::load_pem("not a key"), std::runtime_error);
  EXPECT_THROW(SigningKey::load_pem_file("/nonexistent/key.pem"), std::runtime_error);
}
