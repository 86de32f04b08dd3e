#pragma once
// The host's shared state for the whole run. The flags are shared pointers because the
// detached keep-awake worker holds its own reference to call_active and may outlive the Host
// object by up to one sleep interval.

#include <atomic>
#include <memory>

#include "core/system_audio/capture_slot.h"

namespace tamsell {

struct AppState {
  // Written by set_call_active, read by the keep-awake worker. Nothing is published through
  // the flags, so relaxed loads and stores suffice.
  std::shared_ptr<std::atomic<bool>> call_active = std::make_shared<std::atomic<bool>>(false);
  // False until finish_exit; while false every window close request is vetoed.
  std::shared_ptr<std::atomic<bool>> exit_allowed = std::make_shared<std::atomic<bool>>(false);
  // The running system-sound helper, if any.
  CaptureSlot capture_child;
};

}  // namespace tamsell
