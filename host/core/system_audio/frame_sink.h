#pragma once
// The capture reader's way to the shell. Reader threads are detached and may still run after
// the Host is gone (for example in tests), so they never hold the Shell itself: the Host
// disconnects the sink when it is destroyed and later emits simply fail.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/shell_interface.h"

namespace tamsell {

class FrameSink {
 public:
  explicit FrameSink(Shell& shell) : shell_(&shell) {}

  // False once the shell refused the event or the sink was disconnected.
  bool emit(std::vector<std::uint8_t> pcm) {
    std::lock_guard<std::mutex> lock(mutex_);
    return shell_ != nullptr && shell_->emit_audio_frame(std::move(pcm));
  }

  void disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    shell_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Shell* shell_;
};

}  // namespace tamsell
