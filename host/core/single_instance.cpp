#include "core/single_instance.h"

#include <cstdint>
#include <cstdio>

namespace tamsell {

std::string instance_key(const std::filesystem::path& data_dir) {
  // FNV-1a, 64 bits: a name, not a secret; the folder's owner is checked elsewhere.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : data_dir.lexically_normal().generic_u8string()) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

StartDecision decide_start(platform::InstanceClaim& claim, const InstancePatience& patience,
                           const std::function<void(std::chrono::milliseconds)>& pause) {
  using Role = StartDecision::Role;
  const auto deadline = std::chrono::steady_clock::now() + patience.total;
  std::string last_problem = "it never answered";
  for (;;) {
    auto taken = claim.try_take();
    if (!taken)
      return {Role::run_unclaimed, "cannot tell whether Tamsell already runs: " + taken.error().message};
    if (taken.value()) return {Role::run, {}};

    auto reply = claim.ask_to_show(patience.ask_limit);
    if (reply && reply.value() == platform::InstanceReply::shown) return {Role::handed_over, {}};
    // Ending (its claim goes with it), or not listening yet: look again shortly.
    last_problem = reply ? "it is ending" : reply.error().message;
    if (std::chrono::steady_clock::now() >= deadline)
      return {Role::unanswered, "Tamsell already runs and does not answer: " + last_problem};
    pause(patience.retry_pause);
  }
}

}  // namespace tamsell
