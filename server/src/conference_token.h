#pragma once
// ES256 tokens for Galène's authorisation-server login: the service signs with an EC P-256
// private key and Galène checks with the public half, which `galene-jwk` prints for authKeys.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct evp_pkey_st;

namespace tamsell::server {

class SigningKey {
 public:
  static SigningKey load_pem_file(const std::string& path);  // throws std::runtime_error
  static SigningKey load_pem(std::string_view pem);
  static SigningKey generate();  // a fresh P-256 key

  std::string private_pem() const;
  nlohmann::json public_jwk() const;  // {"kty":"EC","alg":"ES256",...}
  evp_pkey_st* get() const { return key_.get(); }

 private:
  struct Free {
    void operator()(evp_pkey_st* key) const;
  };
  explicit SigningKey(evp_pkey_st* key);
  std::unique_ptr<evp_pkey_st, Free> key_;
};

struct JoinClaims {
  std::string subject;   // the Galène username
  std::string audience;  // the group's location
  std::string issuer;    // the authorisation server's URL
  std::int64_t issued_at = 0;
  std::int64_t lifetime = 30;
};

// What a member may do in a call: send streams ("present") and, since Galène 0.9 no longer
// grants it with "present", chat and user messages ("message"), which the program uses to
// tell the others that its camera or microphone is off.
inline std::vector<std::string> join_permissions() { return {"present", "message"}; }

// header.payload.signature with {"alg":"ES256","typ":"JWT"} and
// {sub, aud, permissions, iat, exp, iss}.
std::string make_join_token(const SigningKey& key, const JoinClaims& claims);

}  // namespace tamsell::server
