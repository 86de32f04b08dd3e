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

TEST(EventBatcher, BytesBecomeAJsonArrayOfNumbers) {
  const std::vector<std::uint8_t> bytes{0, 9, 10, 99, 100, 255};
  EXPECT_EQ(EventBatcher::bytes_as_json(bytes), "[0,9,10,99,100,255]");
  EXPECT_EQ(EventBatcher::bytes_as_json({}), "[]");
}

}  // namespace
}  // namespace tamsell::shell
