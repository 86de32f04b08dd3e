#pragma once
// Kept apart from the bridge so that the host's public header (included by Qt code, where
// "emit" is a macro) need not see the frame sink.

#include <chrono>

namespace tamsell {

// How long the bridge waits for the helper: its format header after the start, its exit after
// the end request. A helper over either limit is terminated.
struct HelperLimits {
  std::chrono::milliseconds header{5000};
  std::chrono::milliseconds end{2000};
};

}  // namespace tamsell
