#pragma once
// Attempts per source address, as a token bucket: `capacity` attempts at once, refilled
// evenly over `window` seconds. Guards the endpoints that take invitation codes, so that
// guessing a 60-bit code stays hopeless. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamsell::server {

class RateLimiter {
 public:
  RateLimiter(double capacity, double window_seconds, std::size_t max_sources = 100000);

  // True (and one attempt used) when `source` may try now; `now` in seconds.
  bool allow(const std::string& source, double now);
  // Uses one attempt of `source`, if it has one left.
  void spend(const std::string& source, double now) { allow(source, now); }
  // Seconds until `source` may try again (0 when it may now).
  std::int64_t retry_after(const std::string& source, double now);

 private:
  struct Bucket {
    double tokens;
    double updated;
  };
  Bucket& bucket(const std::string& source, double now);
  void forget_full_buckets(double now);

  double capacity_;
  double refill_per_second_;
  std::size_t max_sources_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tamsell::server

namespace tamsell::server {

// The address a request came from: the TCP peer, unless the peer is one of our own trusted
// proxies (nginx), whose X-Forwarded-For it appended last names the real client.
std::string source_address(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           const std::vector<std::string>& trusted_proxies);

}  // namespace tamsell::server
