#pragma once
// Body of the reader thread of one running capture: moves the helper's PCM to the page as
// "system-audio-frame" events of whole 4-byte frames.

#include <cstddef>
#include <memory>

#include "core/system_audio/frame_sink.h"
#include "platform/platform.h"

namespace tamsell {

inline constexpr std::size_t kCaptureReadBlock = 8192;
inline constexpr std::size_t kPcmFrameBytes = 4;  // s16le stereo

// Reads until the stream ends, a read fails or an emit is refused; then closes the pipe (by
// destroying it) and returns. Never touches the capture slot.
void capture_reader(std::unique_ptr<platform::OutputPipe> output, const std::shared_ptr<FrameSink>& sink);

}  // namespace tamsell
