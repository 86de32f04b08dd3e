#include "url.h"

#include <gtest/gtest.h>

using namespace tamsell::server;

TEST(Url, EncodedSlashesAndSpacesStayInsideTheirSegment) {
  const auto t = url::parse_target("/v1/rooms/tamsell%2Fab%20c/members?roomId=a%2Fb%20c&x=1&roomId=second");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->segments, (std::vector<std::string>{"v1", "rooms", "tamsell/ab c", "members"}));
  EXPECT_EQ(t->query.at("roomId"), "a/b c");
  EXPECT_EQ(t->query.at("x"), "1");
  EXPECT_EQ(url::parse_target("/v1/x?a+b=c+d")->query.at("a+b"), "c+d");  // "+" is not a space here
}

TEST(Url, MalformedTargetsAreRefused) {
  for (const char* bad : {"", "v1/rooms", "/v1/rooms/%zz", "/v1/rooms/%2", "/v1/rooms/%00", "/v1/%C3%28",
                          "/v1/rooms?roomId=%G1", "/v1/%ED%A0%80"})
    EXPECT_FALSE(url::parse_target(bad).has_value()) << bad;
}

TEST(Url, Utf8Validation) {
  EXPECT_TRUE(url::valid_utf8("Привет, мир"));
  EXPECT_TRUE(url::valid_utf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(url::valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(url::valid_utf8("\xE2\x82"));          // cut short
  EXPECT_FALSE(url::valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}
