#include "core/system_audio/capture_reader.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tamsell {

void capture_reader(std::unique_ptr<platform::OutputPipe> output, const std::shared_ptr<FrameSink>& sink) {
  // A frame never spans two events: the 0..3 bytes beyond the last whole frame wait here for
  // the next read. Capacity for two blocks means the buffer never grows in steady state.
  std::vector<std::uint8_t> pending;
  pending.reserve(2 * kCaptureReadBlock);
  std::array<std::uint8_t, kCaptureReadBlock> block{};

  for (;;) {
    auto got = output->read(block);
    if (!got || got.value() == 0) break;
    pending.insert(pending.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got.value()));
    const std::size_t whole = pending.size() - pending.size() % kPcmFrameBytes;
    if (whole == 0) continue;
    std::vector<std::uint8_t> frames(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    if (!sink->emit(std::move(frames))) break;
  }
  output.reset();
}

}  // namespace tamsell
