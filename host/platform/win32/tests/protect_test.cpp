// DPAPI for real (under Wine it proves the calls and the blob handling; Wine's key is fixed).
#include <algorithm>

#include <gtest/gtest.h>

#include "win_test_support.h"

namespace tamsell::platform::win::testing {
namespace {

TEST(ProtectTest, RoundTripKeepsEveryByteAndHidesThePlainText) {
  auto platform = make_platform();
  const std::string token = "refresh.токен.✓." + std::string(4000, 'z');
  const Bytes plain = bytes_of(token);
  auto sealed = platform->protect(plain);
  ASSERT_TRUE(sealed.ok()) << sealed.error().message;
  EXPECT_GT(sealed.value().size(), plain.size());
  const std::string marker = "refresh.";
  EXPECT_EQ(std::search(sealed.value().begin(), sealed.value().end(), marker.begin(), marker.end()),
            sealed.value().end());

  auto opened = platform->unprotect(sealed.value());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(opened.value(), plain);
}

TEST(ProtectTest, DamagedBlobsAreRefusedWithATextNotAThrow) {
  auto platform = make_platform();
  auto sealed = platform->protect(bytes_of("token"));
  ASSERT_TRUE(sealed.ok());
  Bytes truncated(sealed.value().begin(), sealed.value().end() - 8);
  Bytes flipped = sealed.value();
  flipped.back() ^= 0x55;
  struct Case {
    const char* name;
    Bytes blob;
  };
  for (const Case& c : {Case{"garbage", bytes_of("not a dpapi blob at all")}, Case{"truncated", truncated},
                        Case{"flipped", flipped}, Case{"empty", Bytes{}}}) {
    SCOPED_TRACE(c.name);
    auto opened = platform->unprotect(c.blob);
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().message.empty());
  }
}

}  // namespace
}  // namespace tamsell::platform::win::testing
