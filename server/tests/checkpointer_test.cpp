// Checkpoints beside a busy writer keep the write-ahead log small: each round lets the next
// commit start the log afresh, instead of the log growing for as long as writes go on.
#include "checkpointer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

using namespace tamsell::server;

TEST(Checkpointer, TheLogStartsAfreshWhileWritesGoOn) {
  const auto path = std::filesystem::path(::testing::TempDir()) /
                    ("tamsell-checkpointer-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  {
    auto db = sqlite::Database::open(path.string());
    db->disable_automatic_checkpoints();
    db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
    std::mutex writer_lock;
    // Rounds are driven by the test; the thread's own period never comes.
    Checkpointer checkpointer(path.string(), writer_lock, std::chrono::hours(1));

    std::atomic<bool> writing{true};
    std::atomic<int> commits{0};
    std::thread writer([&] {
      while (writing) {
        std::lock_guard lock(writer_lock);
        db->run("INSERT INTO t(v) VALUES(?)", {std::string_view("x")});
        ++commits;
      }
    });
    std::vector<int> frames;
    for (int round = 0; round < 10; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      frames.push_back(checkpointer.run_once());
    }
    writing = false;
    writer.join();

    ASSERT_GT(commits.load(), 100);
    // Each commit adds at least one frame. Had the log never started afresh, the last round
    // would have seen every frame written so far.
    EXPECT_LT(frames.back(), commits.load() / 3) << "commits " << commits.load();
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}
