#include "crypto.h"

#include <gtest/gtest.h>

namespace c = tamsell::server::crypto;

TEST(Crypto, KnownDigestsAndEncodings) {
  EXPECT_EQ(c::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(c::base64(""), "");
  EXPECT_EQ(c::base64("f"), "Zg==");
  EXPECT_EQ(c::base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(c::base64url(std::string("\xfb\xff", 2)), "-_8");
}

TEST(Crypto, Base64urlRoundTripsEveryLength) {
  const std::string data = c::random_bytes(40);
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const auto back = c::base64url_decode(c::base64url(data.substr(0, n)));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(*back, data.substr(0, n)) << n;
  }
  EXPECT_FALSE(c::base64url_decode("ab+c").has_value());   // standard alphabet is not URL-safe
  EXPECT_FALSE(c::base64url_decode("abcde").has_value());  // impossible length
  EXPECT_FALSE(c::base64url_decode("ab$d").has_value());
}

TEST(Crypto, ConstantTimeEqualityComparesWholeValues) {
  EXPECT_TRUE(c::equal_constant_time("", ""));
  EXPECT_TRUE(c::equal_constant_time("secret", "secret"));
  EXPECT_FALSE(c::equal_constant_time("secret", "secreT"));
  EXPECT_FALSE(c::equal_constant_time("secret", "secret2"));
  EXPECT_FALSE(c::equal_constant_time(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(Crypto, RandomBytesDiffer) {
  EXPECT_EQ(c::random_bytes(32).size(), 32u);
  EXPECT_NE(c::random_bytes(16), c::random_bytes(16));
}
