// A sound helper that writes faster than real time, with a page that takes nothing: the real
// host, the test helper writing as fast as it can, and the event batching both shells use.
// What waits for the page stays bounded however much the helper writes.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/host.h"
#include "event_batcher.h"
#include "test_support.h"

namespace tamsell::shell {
namespace {

using nlohmann::json;

// Hands audio to the batcher as the Qt and WebView2 shells do; the GUI thread never gets to
// send (the turn it asks for never runs), as with a page that stopped taking events.
class StalledPageShell final : public Shell {
 public:
  ShellWindow* find_window(std::string_view) override { return nullptr; }
  bool emit_exit_requested() override { return post_exit_requested(events); }
  bool emit_audio_frame(std::vector<std::uint8_t> pcm) override {
    const bool posted = post_audio_frame(events, pcm);
    std::lock_guard lock(mutex_);
    emitted_bytes_ += pcm.size();
    if (emitted_bytes_ >= wanted_bytes_) reached_.notify_all();
    return posted;
  }
  bool show_notification(const std::string&, const std::string&) override { return false; }
  bool emit_notification_clicked(const std::string&) override { return false; }
  bool emit_shortcut(std::string payload_json) override {
    return post_shortcut(events, std::move(payload_json));
  }
  void exit_application(int) override {}
  void post_to_gui(std::function<void()> task) override { task(); }

  // Waits until the helper's bytes reached `bytes` in all; false when it never did.
  bool wait_for_emitted(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    wanted_bytes_ = bytes;
    return reached_.wait_for(lock, std::chrono::minutes(2), [&] { return emitted_bytes_ >= bytes; });
  }

  // Waits until no sound came for a while: the reader drains the pipe's tail after the stop
  // on a thread of its own, and the last flush must come after it.
  void wait_until_quiet() {
    std::size_t before = SIZE_MAX;
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (emitted_bytes_ == before) return;
        before = emitted_bytes_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::vector<std::string> sent;
  EventBatcher events{[this](std::string batch) { sent.push_back(std::move(batch)); }, [] {}};

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  std::size_t emitted_bytes_ = 0;
  std::size_t wanted_bytes_ = SIZE_MAX;
};

TEST(AudioBacklog, AHelperFasterThanRealTimeKeepsTheQueueBounded) {
  test::TempDir dir;
  test::ScopedEnv env;
  test::install_loopback_helper(dir.path() / "resources");
  env.set("TAMSELL_TEST_LOOPBACK_PCM_BYTES", "-1");  // endless, with no pause between writes
  env.set("TAMSELL_TEST_LOOPBACK_CHUNK", "65536");
  for (const char* name : {"MODE", "RATE", "BITS", "CHANNELS", "PAUSE_MS", "HEADER_DELAY_MS", "LOG"})
    env.unset(std::string("TAMSELL_TEST_LOOPBACK_") + name);

  StalledPageShell shell;
  auto host = Host::create(test::confined_platform(dir.path()), shell);
  const auto started = test::dispatch(*host, "start_wasapi_capture", json::object());
  ASSERT_TRUE(started && started->ok) << (started ? started->value.dump() : "no answer");

  // 64 MiB: a minute of 44.1 kHz stereo sound six times over, all of it unsent.
  constexpr std::size_t kWritten = std::size_t{64} << 20;
  const bool reached = shell.wait_for_emitted(kWritten);
  const std::size_t queued = shell.events.queued_audio_frames();
  const std::size_t dropped = shell.events.dropped_audio_frames();
  const auto stopped = test::dispatch(*host, "stop_wasapi_capture", json::object());
  ASSERT_TRUE(reached) << "the helper's sound never reached the shell";
  EXPECT_TRUE(stopped && stopped->ok);

  EXPECT_LE(queued, EventBatcher::kMaxQueuedAudioFrames);
  EXPECT_GE(dropped, kWritten / 4 - EventBatcher::kMaxQueuedAudioFrames) << "the rest was let go";
  EXPECT_TRUE(shell.sent.empty()) << "the page took nothing";

  // What is left goes out as the newest sound, still in whole frames.
  shell.wait_until_quiet();
  shell.events.flush_now();
  ASSERT_EQ(shell.sent.size(), 1u);
  std::size_t frames = 0;
  for (const json& event : json::parse(shell.sent[0])) {
    ASSERT_EQ(event[0], "system-audio-frame");
    ASSERT_EQ(event[1].size() % 4, 0u);
    frames += event[1].size() / 4;
  }
  EXPECT_LE(frames, EventBatcher::kMaxQueuedAudioFrames);
  EXPECT_GT(frames, 0u);
  EXPECT_EQ(shell.events.queued_audio_frames(), 0u);
}

}  // namespace
}  // namespace tamsell::shell
