#include "codes.h"

#include "crypto.h"

#include <cstdint>

namespace tamsell::server::codes {

namespace {
constexpr std::size_t code_letters = 12;
constexpr std::string_view code_prefix = "TAM";

std::string format_code(std::string_view letters) {
  std::string out(code_prefix);
  for (std::size_t i = 0; i < letters.size(); i += 4) {
    out.push_back('-');
    out.append(letters.substr(i, 4));
  }
  return out;
}
}  // namespace

std::string new_token() { return crypto::base64url(crypto::random_bytes(32)); }

std::string new_id() {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : crypto::random_bytes(8)) {
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0x0f]);
  }
  return out;
}

std::string new_invitation_code() {
  static_assert(code_alphabet.size() == 32, "each random byte gives exactly one letter");
  std::string letters;
  for (unsigned char byte : crypto::random_bytes(code_letters)) letters.push_back(code_alphabet[byte & 0x1f]);
  return format_code(letters);
}

std::optional<std::string> normalize_invitation_code(std::string_view typed) {
  if (typed.size() > 64) return std::nullopt;
  std::string compact;
  for (char c : typed) {
    if (c == ' ' || c == '-' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    compact.push_back(c);
  }
  if (compact.size() == code_prefix.size() + code_letters && compact.starts_with(code_prefix))
    compact.erase(0, code_prefix.size());
  if (compact.size() != code_letters) return std::nullopt;
  for (char c : compact)
    if (code_alphabet.find(c) == std::string_view::npos) return std::nullopt;
  return format_code(compact);
}

std::string secret_hash(std::string_view secret) { return crypto::sha256_hex(secret); }

}  // namespace tamsell::server::codes
