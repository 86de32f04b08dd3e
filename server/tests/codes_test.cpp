#include "codes.h"
#include "crypto.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace codes = tamsell::server::codes;

TEST(Codes, InvitationCodesHaveTheAnnouncedShape) {
  const std::regex shape(
      "TAM-[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{4}-[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{4}-"
      "[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{4}");
  std::set<std::string> seen;
  std::set<char> letters;
  for (int i = 0; i < 2000; ++i) {
    const std::string code = codes::new_invitation_code();
    ASSERT_TRUE(std::regex_match(code, shape)) << code;
    seen.insert(code);
    for (char ch : code.substr(4)) letters.insert(ch);
  }
  EXPECT_EQ(seen.size(), 2000u);
  letters.erase('-');
  EXPECT_EQ(letters.size(), 32u);  // every letter of the alphabet is drawn
  for (char ambiguous : std::string("01IO"))
    EXPECT_EQ(codes::code_alphabet.find(ambiguous), std::string::npos);
}

TEST(Codes, TypedCodesAreReadForgivingly) {
  struct Case {
    const char* typed;
    const char* canonical;  // nullptr: not a code
  } cases[] = {
      {"TAM-ABCD-EFGH-JK23", "TAM-ABCD-EFGH-JK23"},
      {"  tam-abcd-efgh-jk23 \n", "TAM-ABCD-EFGH-JK23"},
      {"ABCD EFGH JK23", "TAM-ABCD-EFGH-JK23"},
      {"tamabcdefghjk23", "TAM-ABCD-EFGH-JK23"},
      {"TAM-ABCD-EFGH-JK2", nullptr},    // too short
      {"TAM-ABCD-EFGH-JK234", nullptr},  // too long
      {"TAM-ABCD-EFGH-JK20", nullptr},   // 0 is not in the alphabet
      {"TAM-ABCD-EFGH-JKIO", nullptr},
      {"", nullptr},
      {"XYZ-ABCD-EFGH-JK23", nullptr},
      {"TAM-ABCD-ÉFGH-JK23", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = codes::normalize_invitation_code(c.typed);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.typed;
    } else {
      ASSERT_TRUE(got.has_value()) << c.typed;
      EXPECT_EQ(*got, c.canonical) << c.typed;
    }
  }
  EXPECT_FALSE(codes::normalize_invitation_code(std::string(1000, 'A')).has_value());
}

TEST(Codes, TokensCarry256RandomBitsAndAreStoredHashed) {
  const std::string token = codes::new_token();
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(tamsell::server::crypto::base64url_decode(token)->size(), 32u);
  EXPECT_NE(token, codes::new_token());
  EXPECT_EQ(codes::secret_hash(token), tamsell::server::crypto::sha256_hex(token));
  EXPECT_EQ(codes::new_id().size(), 16u);
}
