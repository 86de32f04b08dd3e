#pragma once
// The worker that keeps the computer from sleeping for idleness while a call is active. It asks
// the platform once at start and then once per interval, so a change of call_active takes
// effect within one interval.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace tamsell {

inline constexpr std::chrono::milliseconds kKeepAwakeInterval{10000};

// Lets the owner end the worker early (the real program never does: the worker lives as long
// as the process). Shared so the detached worker never touches freed memory.
class KeepAwakeStop {
 public:
  void request() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
  }
  // Sleeps for `interval` or until stopped; true when stopped.
  bool wait_for(std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, interval, [this] { return stopped_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

// Starts the detached worker. Throws std::runtime_error("failed to spawn thread") when the
// thread cannot be created.
void start_keep_awake(std::shared_ptr<platform::Platform> platform,
                      std::shared_ptr<std::atomic<bool>> call_active, std::shared_ptr<KeepAwakeStop> stop,
                      std::chrono::milliseconds interval = kKeepAwakeInterval);

}  // namespace tamsell
