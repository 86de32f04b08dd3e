// The Windows helper's stream code, run natively: command line, header, packets, silence, end.
#include "pcm_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamsell::loopback {
namespace {

struct ArgumentCase {
  const char* name;
  std::vector<const char*> args;
  std::optional<std::uint32_t> pid;
};

TEST(HelperArguments, OnlyThePidExcludetreeAndDashAreAccepted) {
  const std::vector<ArgumentCase> cases = {
      {"the host's call", {"4242", "excludetree", "-"}, 4242},
      {"largest pid", {"4294967295", "excludetree", "-"}, 4294967295u},
      {"no arguments", {}, std::nullopt},
      {"pid only", {"4242"}, std::nullopt},
      {"one too many", {"4242", "excludetree", "-", "x"}, std::nullopt},
      {"include mode", {"4242", "includetree", "-"}, std::nullopt},
      {"output to a file", {"4242", "excludetree", "out.pcm"}, std::nullopt},
      {"negative pid", {"-5", "excludetree", "-"}, std::nullopt},
      {"signed pid", {"+5", "excludetree", "-"}, std::nullopt},
      {"zero pid", {"0", "excludetree", "-"}, std::nullopt},
      {"pid with trailing text", {"12ab", "excludetree", "-"}, std::nullopt},
      {"pid past 32 bits", {"4294967296", "excludetree", "-"}, std::nullopt},
      {"empty pid", {"", "excludetree", "-"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_arguments(c.args);
    ASSERT_EQ(parsed.has_value(), c.pid.has_value()) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->excluded_process_id, *c.pid) << c.name;
    }
  }
}

TEST(HelperHeader, Is44100Hz16BitStereoLittleEndian) {
  const std::array<std::uint8_t, 8> expected{0x44, 0xAC, 0x00, 0x00, 16, 0, 2, 0};
  EXPECT_EQ(format_header(), expected);
}

TEST(HelperPackets, AudiblePacketsAreCopiedAndSilentOnesBecomeZeros) {
  std::vector<std::uint8_t> out{9};  // bytes already pending stay in front
  const std::vector<std::uint8_t> sound{1, 2, 3, 4, 5, 6, 7, 8};
  append_packet(out, sound.data(), 2, false);
  // A silent packet's buffer is not to be read: whatever it holds must not leak out.
  append_packet(out, sound.data(), 1, true);
  // Silence written without a buffer (the pacing path).
  append_packet(out, nullptr, 1, true);
  append_packet(out, sound.data(), 0, false);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(HelperSilence, FillsOnlyWhatTheClockIsAheadByBeyondTheLead) {
  constexpr std::uint64_t lead = 2205;  // 50 ms
  struct Case {
    std::uint64_t elapsed_us, written, owed;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},                   // just started
      {40000, 0, 0},               // within the lead: a first packet may still come
      {100000, 0, 2205},           // 100 ms of nothing: 50 ms owed, 50 ms kept in hand
      {100000, 2205, 0},           // already filled
      {100000, 4410, 0},           // packets ran ahead of the clock: never negative
      {1000000, 44100 - 2205, 0},  // one second in, exactly on time
      {1000000, 40000, 1895},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(silence_owed(c.elapsed_us, c.written, lead), c.owed) << c.elapsed_us << " us, " << c.written;
  }
}

TEST(HelperEndRequest, ZeroByteOrEndOfInputEndsOtherBytesDoNot) {
  const std::vector<std::uint8_t> zero{0}, later_zero{7, 7, 0}, other{1, 2, 255};
  EXPECT_TRUE(is_end_request(zero));
  EXPECT_TRUE(is_end_request(later_zero));
  EXPECT_TRUE(is_end_request({}));
  EXPECT_FALSE(is_end_request(other));
}

}  // namespace
}  // namespace tamsell::loopback
