#include "mixer.h"

#include <gtest/gtest.h>

namespace tamsell::loopback {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(MixerTest, SumsStreamsFrameByFrameWithSaturation) {
  Mixer mixer(1000);
  mixer.add_stream(1);
  mixer.add_stream(2);
  mixer.push(1, Samples{100, -100, 30000, -30000, 5, 6});
  mixer.push(2, Samples{1, 2, 10000, -10000});
  EXPECT_EQ(mixer.mix(3), (Samples{101, -98, 32767, -32768, 5, 6}))
      << "the shorter stream adds silence for what it lacks";
  EXPECT_EQ(mixer.mix(2), (Samples{0, 0, 0, 0})) << "nothing queued: silence";
}

TEST(MixerTest, KeepsStreamsAlignedAcrossMixes) {
  Mixer mixer(1000);
  mixer.add_stream(7);
  mixer.push(7, Samples{1, 1, 2, 2, 3});  // the odd trailing sample is not a frame
  EXPECT_EQ(mixer.mix(1), (Samples{1, 1}));
  mixer.push(7, Samples{4, 4});
  EXPECT_EQ(mixer.queued_frames(7), 2u);
  EXPECT_EQ(mixer.mix(2), (Samples{2, 2, 4, 4}));
}

TEST(MixerTest, BoundsEachQueueByDroppingTheOldest) {
  Mixer mixer(2);
  mixer.add_stream(1);
  mixer.push(1, Samples{1, 1, 2, 2, 3, 3});
  EXPECT_EQ(mixer.queued_frames(1), 2u);
  EXPECT_EQ(mixer.mix(2), (Samples{2, 2, 3, 3}));
  mixer.push_silence(1, 5);
  EXPECT_EQ(mixer.queued_frames(1), 2u);
}

TEST(MixerTest, IgnoresUnknownAndRemovedStreams) {
  Mixer mixer(100);
  mixer.push(3, Samples{9, 9});
  mixer.add_stream(3);
  mixer.push(3, Samples{5, 5});
  mixer.remove_stream(3);
  mixer.push(3, Samples{9, 9});
  EXPECT_FALSE(mixer.has_stream(3));
  EXPECT_EQ(mixer.mix(1), (Samples{0, 0}));
}

}  // namespace
}  // namespace tamsell::loopback
