#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace tamsell::server {

RateLimiter::RateLimiter(double capacity, double window_seconds, std::size_t max_sources)
    : capacity_(std::max(1.0, capacity)),
      refill_per_second_(capacity_ / std::max(1.0, window_seconds)),
      max_sources_(max_sources) {}

RateLimiter::Bucket& RateLimiter::bucket(const std::string& source, double now) {
  auto found = buckets_.find(source);
  if (found == buckets_.end()) {
    if (buckets_.size() >= max_sources_) forget_full_buckets(now);
    found = buckets_.emplace(source, Bucket{capacity_, now}).first;
  }
  Bucket& b = found->second;
  b.tokens = std::min(capacity_, b.tokens + std::max(0.0, now - b.updated) * refill_per_second_);
  b.updated = now;
  return b;
}

// A bucket that has refilled completely is the same as no bucket: dropping those bounds the
// memory without forgiving anybody who is still limited.
void RateLimiter::forget_full_buckets(double now) {
  std::erase_if(buckets_, [&](const auto& entry) {
    return entry.second.tokens + (now - entry.second.updated) * refill_per_second_ >= capacity_;
  });
}

bool RateLimiter::allow(const std::string& source, double now) {
  std::lock_guard lock(mutex_);
  Bucket& b = bucket(source, now);
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

std::int64_t RateLimiter::retry_after(const std::string& source, double now) {
  std::lock_guard lock(mutex_);
  const Bucket& b = bucket(source, now);
  if (b.tokens >= 1.0) return 0;
  return static_cast<std::int64_t>(std::ceil((1.0 - b.tokens) / refill_per_second_));
}

}  // namespace tamsell::server

namespace tamsell::server {

std::string source_address(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           const std::vector<std::string>& trusted_proxies) {
  const bool trusted =
      std::find(trusted_proxies.begin(), trusted_proxies.end(), peer) != trusted_proxies.end();
  if (!trusted || !forwarded_for) return std::string(peer);
  // Entries before the last one were written by the client itself and prove nothing.
  std::string_view last = *forwarded_for;
  if (const auto comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  if (last.empty() || last.size() > 64) return std::string(peer);
  return std::string(last);
}

}  // namespace tamsell::server
