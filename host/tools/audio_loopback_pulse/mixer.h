#pragma once
// Mixes the sound of several playback streams, each recorded on its own, into one stereo
// s16 stream. Each stream's samples wait in their own queue; mix() takes the same number of
// frames from every queue, so the streams stay aligned as long as each one delivers in time.
// A stream that is behind adds silence for what it lacks; a queue longer than the bound
// (a stream that delivered in a burst, or a clock that drifts) loses its oldest frames.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace tamsell::loopback {

class Mixer {
 public:
  static constexpr std::size_t kChannels = 2;

  explicit Mixer(std::size_t max_queued_frames) : max_queued_frames_(max_queued_frames) {}

  void add_stream(std::uint32_t id) { queues_[id]; }
  void remove_stream(std::uint32_t id) { queues_.erase(id); }
  bool has_stream(std::uint32_t id) const { return queues_.count(id) != 0; }
  std::size_t stream_count() const { return queues_.size(); }
  std::size_t queued_frames(std::uint32_t id) const;

  // Interleaved stereo samples of one stream; an odd trailing sample is dropped. Samples of a
  // stream that was never added (or was removed) are ignored.
  void push(std::uint32_t id, std::span<const std::int16_t> samples);
  // `frames` stereo frames of silence for a stream (a hole PulseAudio reported).
  void push_silence(std::uint32_t id, std::size_t frames);

  // The next `frames` frames of the mix, interleaved, summed with saturation.
  std::vector<std::int16_t> mix(std::size_t frames);

 private:
  struct Queue {
    std::vector<std::int16_t> samples;
    std::size_t start = 0;  // samples before this index were already mixed
  };
  void trim(Queue& queue);

  std::size_t max_queued_frames_;
  std::map<std::uint32_t, Queue> queues_;
};

}  // namespace tamsell::loopback
