#pragma once
// Write-ahead-log checkpoints away from the requests. SQLite's automatic checkpoint runs
// inside the commit that crosses its threshold, under the store's lock: the copying and two
// fsyncs stall every request behind it. Here a thread of its own copies the log on its own
// connection without the lock, then takes the lock only to copy the few frames written
// meanwhile, so that the next commit starts the log afresh and the log stays small.
#include "sqlite.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tamsell::server {

class Checkpointer {
 public:
  // `writer_lock` is the lock every writer of the database at `path` holds.
  Checkpointer(const std::string& path, std::mutex& writer_lock, std::chrono::milliseconds period);
  ~Checkpointer();  // a last checkpoint, then the thread ends
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // One round, as the thread runs it every period; returns the frames the log held when
  // the round began.
  int run_once();

 private:
  void loop();

  std::unique_ptr<sqlite::Database> db_;
  std::mutex& writer_lock_;
  std::chrono::milliseconds period_;
  std::mutex state_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tamsell::server
