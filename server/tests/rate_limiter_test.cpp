#include "rate_limiter.h"

#include <gtest/gtest.h>

using tamsell::server::RateLimiter;
using tamsell::server::source_address;

TEST(RateLimiter, AllowsCapacityThenRefillsOverTheWindow) {
  RateLimiter limiter(3, 60);  // one attempt back every 20 s
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", 1000)) << i;
  EXPECT_FALSE(limiter.allow("a", 1000));
  EXPECT_EQ(limiter.retry_after("a", 1000), 20);
  EXPECT_TRUE(limiter.allow("b", 1000));  // other sources keep their own budget
  EXPECT_FALSE(limiter.allow("a", 1019));
  EXPECT_TRUE(limiter.allow("a", 1021));
  EXPECT_FALSE(limiter.allow("a", 1021));
  EXPECT_EQ(limiter.retry_after("b", 1021), 0);
}

TEST(RateLimiter, ForgettingSourcesNeverForgivesALimitedOne) {
  RateLimiter limiter(1, 1000, 2);
  EXPECT_TRUE(limiter.allow("limited", 0));
  EXPECT_FALSE(limiter.allow("limited", 0));
  // Many new sources push the table past its bound; pruning may drop only refilled buckets.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.allow("other" + std::to_string(i), 10));
  EXPECT_FALSE(limiter.allow("limited", 10));
  EXPECT_TRUE(limiter.allow("limited", 1001));
}

TEST(SourceAddress, ForwardedForCountsOnlyFromTrustedProxies) {
  const std::vector<std::string> trusted{"127.0.0.1", "::1"};
  struct Case {
    const char* peer;
    std::optional<std::string_view> forwarded;
    const char* expected;
  } cases[] = {
      {"127.0.0.1", "192.0.2.7", "192.0.2.7"},
      {"127.0.0.1", "10.0.0.1, 192.0.2.7", "192.0.2.7"},  // the client-written part is ignored
      {"127.0.0.1", " 192.0.2.7 ", "192.0.2.7"},
      {"::1", "2001:db8::5", "2001:db8::5"},
      {"127.0.0.1", std::nullopt, "127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "1.2.3.4,", "127.0.0.1"},
      {"198.51.100.9", "192.0.2.7", "198.51.100.9"},  // an outsider cannot pick its address
  };
  for (const Case& c : cases) EXPECT_EQ(source_address(c.peer, c.forwarded, trusted), c.expected) << c.peer;
  EXPECT_EQ(source_address("127.0.0.1", "192.0.2.7", {}), "127.0.0.1");
}
