#include "mixer.h"

#include <algorithm>
#include <limits>

namespace tamsell::loopback {

std::size_t Mixer::queued_frames(std::uint32_t id) const {
  const auto it = queues_.find(id);
  return it == queues_.end() ? 0 : (it->second.samples.size() - it->second.start) / kChannels;
}

void Mixer::push(std::uint32_t id, std::span<const std::int16_t> samples) {
  const auto it = queues_.find(id);
  if (it == queues_.end()) return;
  const std::size_t whole = samples.size() - samples.size() % kChannels;
  it->second.samples.insert(it->second.samples.end(), samples.begin(),
                            samples.begin() + static_cast<std::ptrdiff_t>(whole));
  trim(it->second);
}

void Mixer::push_silence(std::uint32_t id, std::size_t frames) {
  const auto it = queues_.find(id);
  if (it == queues_.end()) return;
  it->second.samples.insert(it->second.samples.end(), frames * kChannels, 0);
  trim(it->second);
}

void Mixer::trim(Queue& queue) {
  const std::size_t limit = max_queued_frames_ * kChannels;
  const std::size_t queued = queue.samples.size() - queue.start;
  if (queued > limit) queue.start += queued - limit;
  // Compact once the consumed head outweighs the rest, so the vector does not grow forever.
  if (queue.start > 0 && queue.start >= queue.samples.size() - queue.start) {
    queue.samples.erase(queue.samples.begin(),
                        queue.samples.begin() + static_cast<std::ptrdiff_t>(queue.start));
    queue.start = 0;
  }
}

std::vector<std::int16_t> Mixer::mix(std::size_t frames) {
  std::vector<std::int32_t> sum(frames * kChannels, 0);
  for (auto& [id, queue] : queues_) {
    const std::size_t take = std::min(sum.size(), queue.samples.size() - queue.start);
    for (std::size_t i = 0; i < take; ++i) sum[i] += queue.samples[queue.start + i];
    queue.start += take;
    trim(queue);
  }
  std::vector<std::int16_t> out(sum.size());
  std::transform(sum.begin(), sum.end(), out.begin(), [](std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
  });
  return out;
}

}  // namespace tamsell::loopback
