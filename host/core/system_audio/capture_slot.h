#pragma once
// The lock-guarded slot of the running system-sound helper. Its mutex is the only lock of the
// host that commands share; it orders start and stop of the capture.

#include <exception>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace tamsell {

struct CaptureSlot {
  std::mutex mutex;
  std::unique_ptr<platform::ChildProcess> child;  // guarded by mutex
  // Set when an operation left by an exception while holding the lock: the slot's content can
  // no longer be trusted, so later starts are refused and stops do nothing.
  bool broken = false;  // guarded by mutex
};

// Holds the slot's lock for one operation; marks the slot broken if the scope is left by an
// exception that was raised inside it.
class CaptureSlotLock {
 public:
  explicit CaptureSlotLock(CaptureSlot& slot)
      : slot_(slot), lock_(slot.mutex), exceptions_at_entry_(std::uncaught_exceptions()) {}
  ~CaptureSlotLock() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) slot_.broken = true;
  }
  CaptureSlotLock(const CaptureSlotLock&) = delete;
  CaptureSlotLock& operator=(const CaptureSlotLock&) = delete;

  CaptureSlot* operator->() { return &slot_; }
  void unlock() { lock_.unlock(); }

 private:
  CaptureSlot& slot_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

}  // namespace tamsell
