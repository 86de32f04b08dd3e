#pragma once
// Kept apart from the bridge so that the host's public header (included by Qt code, where
// "emit" is a macro) need not see the frame sink. The Windows helper includes it too, so that
// its own waits and the host's limits on it cannot drift apart.

#include <chrono>

namespace tamsell {

// How long the Windows helper waits for the audio engine to activate process-loopback capture.
// Activation usually answers within milliseconds, but a busy system after sign-in can take
// seconds; a system that never answers must not hang the host's start command for ever.
inline constexpr std::chrono::milliseconds kHelperActivationWait{10000};

// What the host allows beyond that wait for the helper's own start (process creation, COM,
// the format query) before its header must arrive.
inline constexpr std::chrono::milliseconds kHelperStartMargin{5000};

// How long the bridge waits for the helper: its format header after the start, its exit after
// the end request. A helper over either limit is terminated.
struct HelperLimits {
  std::chrono::milliseconds header{kHelperActivationWait + kHelperStartMargin};
  std::chrono::milliseconds end{2000};
};

// A slow but healthy helper reports its own activation failure before the host gives up on it.
static_assert(HelperLimits{}.header >= kHelperActivationWait + std::chrono::seconds(2),
              "the header limit must cover the helper's activation wait with margin");

}  // namespace tamsell
