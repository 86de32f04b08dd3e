// Event batching: order, one scheduled turn at a time, the per-turn limit, closing.
#include "event_batcher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace tamsell::shell {
namespace {

using nlohmann::json;

struct Recorder {
  std::vector<json> batches;
  int scheduled = 0;
  EventBatcher batcher{[this](const std::string& batch) { batches.push_back(json::parse(batch)); },
                       [this] { ++scheduled; }};
};

TEST(EventBatcher, EventsGatherIntoOneBatchPerTurnInPostingOrder) {
  Recorder r;
  EXPECT_TRUE(r.batcher.post("system-audio-frame", "[1,2,3,4]"));
  EXPECT_TRUE(r.batcher.post("exit-requested", "null"));
  EXPECT_EQ(r.scheduled, 1) << "one turn is asked for, however many events wait";
  r.batcher.flush_turn();
  ASSERT_EQ(r.batches.size(), 1u);
  EXPECT_EQ(r.batches[0], json::parse(R"([["system-audio-frame",[1,2,3,4]],["exit-requested",null]])"));
  EXPECT_EQ(r.scheduled, 1) << "nothing left, no further turn";
  r.batcher.post("exit-requested", "null");
  EXPECT_EQ(r.scheduled, 2) << "the next event asks for a new turn";
}

TEST(EventBatcher, ABacklogDrainsOverSeveralTurns) {
  Recorder r;
  const std::size_t total = EventBatcher::kMaxEventsPerTurn * 2 + 1;
  for (std::size_t i = 0; i < total; ++i) r.batcher.post("n", std::to_string(i));
  r.batcher.flush_turn();
  EXPECT_EQ(r.scheduled, 2);
  r.batcher.flush_turn();
  r.batcher.flush_turn();
  ASSERT_EQ(r.batches.size(), 3u);
  EXPECT_EQ(r.batches[0].size(), EventBatcher::kMaxEventsPerTurn);
  EXPECT_EQ(r.batches[2].size(), 1u);
  EXPECT_EQ(r.batches[2][0][1], total - 1);
  EXPECT_EQ(r.scheduled, 3);
}

TEST(EventBatcher, FlushNowSendsEverythingAndClosedBatcherSendsNothing) {
  Recorder r;
  for (std::size_t i = 0; i < EventBatcher::kMaxEventsPerTurn + 5; ++i) r.batcher.post("n", "0");
  r.batcher.flush_now();
  ASSERT_EQ(r.batches.size(), 1u);
  EXPECT_EQ(r.batches[0].size(), EventBatcher::kMaxEventsPerTurn + 5);
  r.batcher.post("n", "1");
  r.batcher.close();
  EXPECT_FALSE(r.batcher.post("n", "2"));
  r.batcher.flush_turn();
  r.batcher.flush_now();
  EXPECT_EQ(r.batches.size(), 1u);
}

TEST(EventBatcher, PostsFromAnotherThreadKeepTheirOrder) {
  Recorder r;
  std::thread poster([&] {
    for (int i = 0; i < 1000; ++i) r.batcher.post("n", std::to_string(i));
  });
  poster.join();
  r.batcher.flush_now();
  ASSERT_EQ(r.batches.size(), 1u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.batches[0][static_cast<std::size_t>(i)][1], i);
}

TEST(EventBatcher, ExitRequestGoesOutAtOnceBehindQueuedFrames) {
  Recorder r;
  const std::vector<std::uint8_t> frame{1, 2, 3, 4};
  EXPECT_TRUE(post_audio_frame(r.batcher, frame));
  EXPECT_TRUE(r.batches.empty()) << "frames wait for the turn";
  EXPECT_TRUE(post_exit_requested(r.batcher));
  ASSERT_EQ(r.batches.size(), 1u) << "the exit request does not";
  EXPECT_EQ(r.batches[0], json::parse(R"([["system-audio-frame",[1,2,3,4]],["exit-requested",null]])"));
  r.batcher.close();
  EXPECT_FALSE(post_exit_requested(r.batcher));
  EXPECT_FALSE(post_audio_frame(r.batcher, frame));
}

TEST(EventBatcher, QueuedAudioIsBoundedByDroppingTheOldestFrames) {
  Recorder r;
  // Frames of 1000 PCM frames each, told apart by their first byte; an exit request among them.
  const std::size_t per_event = 1000;
  const std::size_t fit = EventBatcher::kMaxQueuedAudioFrames / per_event;
  const auto frame_of = [&](std::size_t n) {
    std::vector<std::uint8_t> pcm(per_event * 4, 0);
    pcm[0] = static_cast<std::uint8_t>(n % 256);
    return pcm;
  };
  EXPECT_TRUE(post_audio_frame(r.batcher, frame_of(0)));
  EXPECT_TRUE(r.batcher.post("exit-requested", "null"));
  const std::size_t total = fit + 3;
  for (std::size_t n = 1; n < total; ++n) EXPECT_TRUE(post_audio_frame(r.batcher, frame_of(n)));
  EXPECT_EQ(r.batcher.queued_audio_frames(), fit * per_event);
  EXPECT_EQ(r.batcher.dropped_audio_frames(), (total - fit) * per_event);

  r.batcher.flush_now();
  ASSERT_EQ(r.batches.size(), 1u);
  const json& sent = r.batches[0];
  ASSERT_EQ(sent.size(), fit + 1);
  EXPECT_EQ(sent[0], json::parse(R"(["exit-requested",null])")) << "other events are never dropped";
  for (std::size_t i = 0; i < fit; ++i) {
    ASSERT_EQ(sent[i + 1][0], "system-audio-frame");
    EXPECT_EQ(sent[i + 1][1][0], (total - fit + i) % 256) << "the newest frames, in order";
  }
  EXPECT_EQ(r.batcher.queued_audio_frames(), 0u);
}

TEST(EventBatcher, BytesBecomeAJsonArrayOfNumbers) {
  const std::vector<std::uint8_t> bytes{0, 9, 10, 99, 100, 255};
  EXPECT_EQ(EventBatcher::bytes_as_json(bytes), "[0,9,10,99,100,255]");
  EXPECT_EQ(EventBatcher::bytes_as_json({}), "[]");
}

}  // namespace
}  // namespace tamsell::shell
