#include "checkpointer.h"

#include <iostream>

namespace tamsell::server {

Checkpointer::Checkpointer(const std::string& path, std::mutex& writer_lock, std::chrono::milliseconds period)
    : db_(sqlite::Database::open(path)), writer_lock_(writer_lock), period_(period) {
  db_->disable_automatic_checkpoints();
  thread_ = std::thread([this] { loop(); });
}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(state_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

int Checkpointer::run_once() {
  const auto bulk = db_->checkpoint();
  // Frames committed while the bulk was copied (the bulk does not see them): without writers
  // these take a moment, and the next commit then restarts the log instead of growing it.
  // With nothing left to copy this costs nothing.
  std::lock_guard lock(writer_lock_);
  db_->checkpoint();
  return bulk.log_frames;
}

void Checkpointer::loop() {
  std::unique_lock lock(state_);
  while (true) {
    const bool stop = wake_.wait_for(lock, period_, [this] { return stopping_; });
    lock.unlock();
    try {
      run_once();
    } catch (const std::exception& e) {
      std::cerr << "tamsell-server: checkpoint failed: " << e.what() << std::endl;
    }
    if (stop) return;
    lock.lock();
  }
}

}  // namespace tamsell::server
