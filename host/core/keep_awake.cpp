#include "core/keep_awake.h"

#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace tamsell {

void start_keep_awake(std::shared_ptr<platform::Platform> platform,
                      std::shared_ptr<std::atomic<bool>> call_active, std::shared_ptr<KeepAwakeStop> stop,
                      std::chrono::milliseconds interval) {
  auto body = [platform = std::move(platform), call_active = std::move(call_active), stop = std::move(stop),
               interval] {
    // On Windows the requirement belongs to the calling thread, so every call is made here.
    do {
      platform->set_system_required(call_active->load(std::memory_order_relaxed));
    } while (!stop->wait_for(interval));
    platform->set_system_required(false);
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

}  // namespace tamsell
