#pragma once
// One thread that runs tasks one at a time, in the order they were posted. The host's sound
// helper commands run here: their waits for the helper (its header, its exit) hold back
// neither the shell's event loop nor the other commands, and they keep the order the page
// called them in.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tamsell {

class SerialWorker {
 public:
  // Throws std::runtime_error("failed to spawn thread") when the thread cannot be started.
  SerialWorker();
  // Tasks not yet begun are dropped; a running one is waited for.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread. Whatever a task throws ends that task only.
  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members it uses exist
};

}  // namespace tamsell
