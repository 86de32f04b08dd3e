// The keep-awake worker against a recording platform with a short interval.

#include <gtest/gtest.h>

#include <thread>

#include "core/keep_awake.h"
#include "test_support.h"

namespace tamsell {
namespace {

using namespace std::chrono_literals;

class RecordingPlatform final : public test::ForwardingPlatform {
 public:
  RecordingPlatform() : ForwardingPlatform(nullptr) {}
  void set_system_required(bool required) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(required);
    changed_.notify_all();
  }
  // Waits until some call after the first `after` calls asked for `required`.
  bool wait_for_call(bool required, std::size_t after, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (std::size_t i = after; i < calls_.size(); ++i)
        if (calls_[i] == required) return true;
      return false;
    });
  }
  std::vector<bool> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> calls_;
};

struct Worker {
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::shared_ptr<std::atomic<bool>> call_active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<KeepAwakeStop> stop = std::make_shared<KeepAwakeStop>();
  ~Worker() { stop->request(); }
};

TEST(KeepAwake, FirstCallHappensAtOnce) {
  Worker worker;
  start_keep_awake(worker.platform, worker.call_active, worker.stop, std::chrono::hours(1));
  ASSERT_TRUE(worker.platform->wait_for_call(false, 0));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(worker.platform->calls(), std::vector<bool>{false}) << "nothing more before the interval";
}

TEST(KeepAwake, FollowsCallActiveWithinOneInterval) {
  Worker worker;
  start_keep_awake(worker.platform, worker.call_active, worker.stop, 5ms);
  ASSERT_TRUE(worker.platform->wait_for_call(false, 0));

  worker.call_active->store(true);
  const std::size_t before_true = worker.platform->calls().size();
  ASSERT_TRUE(worker.platform->wait_for_call(true, before_true));

  worker.call_active->store(false);
  const std::size_t before_false = worker.platform->calls().size();
  ASSERT_TRUE(worker.platform->wait_for_call(false, before_false));
  std::this_thread::sleep_for(100ms);
  const auto calls = worker.platform->calls();
  EXPECT_GT(calls.size(), before_false + 2) << "the requirement is re-sent every interval";
  EXPECT_FALSE(calls.back());
}

TEST(KeepAwake, StoppedWorkerWithdrawsTheRequirementAndEnds) {
  Worker worker;
  worker.call_active->store(true);
  start_keep_awake(worker.platform, worker.call_active, worker.stop, std::chrono::hours(1));
  ASSERT_TRUE(worker.platform->wait_for_call(true, 0));
  worker.stop->request();
  ASSERT_TRUE(worker.platform->wait_for_call(false, 1)) << "the stop wakes the sleeping worker";
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(worker.platform->calls(), (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tamsell
