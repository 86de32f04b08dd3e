// The capture reader's framing, fed by a scripted pipe so every read size is exact.

#include <gtest/gtest.h>

#include <deque>

#include "core/system_audio/capture_reader.h"
#include "test_support.h"

namespace tamsell {
namespace {

// Answers one scripted read after another: a byte count (filled with the running counting
// pattern), or an error; end of stream after the script.
class ScriptedPipe final : public platform::OutputPipe {
 public:
  struct Step {
    std::size_t bytes = 0;
    bool error = false;
  };
  struct Seen {
    bool closed = false;
    int reads = 0;
  };
  ScriptedPipe(std::deque<Step> script, Seen* seen) : script_(std::move(script)), seen_(seen) {}
  ~ScriptedPipe() override { seen_->closed = true; }
  platform::Result<bool> wait_readable(std::chrono::milliseconds) override { return true; }

  platform::Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    ++seen_->reads;
    if (script_.empty()) return std::size_t{0};
    const Step step = script_.front();
    script_.pop_front();
    if (step.error) return platform::Error{"broken pipe"};
    EXPECT_LE(step.bytes, buffer.size()) << "reads ask for at most one block";
    for (std::size_t i = 0; i < step.bytes; ++i) buffer[i] = static_cast<std::uint8_t>(next_++ % 256);
    return step.bytes;
  }

 private:
  std::deque<Step> script_;
  Seen* seen_;
  std::size_t next_ = 0;
};

struct ReaderRun {
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> bytes;
  bool closed = false;
  int reads = 0;
};

ReaderRun run_reader(std::deque<ScriptedPipe::Step> script, bool accept = true) {
  test::FakeShell shell;
  shell.accept_frames = accept;
  ReaderRun run;
  ScriptedPipe::Seen seen;
  capture_reader(std::make_unique<ScriptedPipe>(std::move(script), &seen),
                 std::make_shared<FrameSink>(shell));
  run.closed = seen.closed;
  run.reads = seen.reads;
  for (const auto& frame : shell.frames()) {
    run.sizes.push_back(frame.size());
    run.bytes.insert(run.bytes.end(), frame.begin(), frame.end());
  }
  return run;
}

TEST(CaptureReader, SixByteReadsGiveWholeFramesAndCarryTheRest) {
  const ReaderRun run = run_reader({{6}, {6}, {6}, {6}});
  EXPECT_EQ(run.sizes, (std::vector<std::size_t>{4, 8, 4, 8}));
  ASSERT_EQ(run.bytes.size(), 24u);
  for (std::size_t i = 0; i < run.bytes.size(); ++i) EXPECT_EQ(run.bytes[i], i);
  EXPECT_TRUE(run.closed);
}

TEST(CaptureReader, ReadsShorterThanAFrameWaitForMore) {
  const ReaderRun run = run_reader({{1}, {1}, {1}, {1}, {3}, {2}});
  EXPECT_EQ(run.sizes, (std::vector<std::size_t>{4, 4}));
  EXPECT_EQ(run.bytes.size(), 8u) << "the last byte, a broken frame, is never sent";
}

TEST(CaptureReader, EventsNeverExceedOneBlock) {
  const ReaderRun run = run_reader({{3}, {8192}, {8192}, {8189}});
  EXPECT_EQ(run.sizes, (std::vector<std::size_t>{8192, 8192, 8192}));
  for (std::size_t i = 0; i < run.bytes.size(); ++i) ASSERT_EQ(run.bytes[i], i % 256);
}

TEST(CaptureReader, ReadErrorEndsTheReaderQuietly) {
  const ReaderRun run = run_reader({{8}, {.bytes = 0, .error = true}, {8}});
  EXPECT_EQ(run.sizes, std::vector<std::size_t>{8});
  EXPECT_EQ(run.reads, 2);
  EXPECT_TRUE(run.closed);
}

TEST(CaptureReader, RefusedEventEndsTheReader) {
  const ReaderRun run = run_reader({{8}, {8}, {8}}, false);
  EXPECT_TRUE(run.sizes.empty());
  EXPECT_EQ(run.reads, 1) << "no read after the first refused event";
  EXPECT_TRUE(run.closed);
}

TEST(CaptureReader, DisconnectedSinkRefusesEvents) {
  test::FakeShell shell;
  FrameSink sink(shell);
  EXPECT_TRUE(sink.emit({1, 2, 3, 4}));
  sink.disconnect();
  EXPECT_FALSE(sink.emit({1, 2, 3, 4}));
  EXPECT_EQ(shell.frame_count(), 1u);
}

}  // namespace
}  // namespace tamsell
