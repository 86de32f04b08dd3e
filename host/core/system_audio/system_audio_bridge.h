#pragma once
// Starts and stops the system-sound helper (tamsell-audio-loopback) on request of the page,
// checks the format it announces and hands its PCM to the page through a reader thread.

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/system_audio/capture_slot.h"
#include "core/system_audio/frame_sink.h"
#include "core/system_audio/helper_limits.h"
#include "platform/platform.h"

namespace tamsell {

// The only format the bridge accepts and answers.
struct AudioFormat {
  std::uint32_t sample_rate = 44100;
  std::uint16_t channels = 2;
  std::uint16_t bits_per_sample = 16;
};

class SystemAudioBridge {
 public:
  SystemAudioBridge(platform::Platform& platform, CaptureSlot& slot, std::shared_ptr<FrameSink> sink,
                    HelperLimits limits = {})
      : platform_(platform), slot_(slot), sink_(std::move(sink)), limits_(limits) {}

  // Body of start_wasapi_capture. Failure texts are the user-facing Russian ones.
  platform::Result<AudioFormat> start_capture();
  // Body of stop_wasapi_capture (and the first step of finish_exit). Never fails; waits up to
  // the end limit for the helper to honour the end request, then terminates it.
  void stop_capture();

 private:
  platform::Platform& platform_;
  CaptureSlot& slot_;
  std::shared_ptr<FrameSink> sink_;
  HelperLimits limits_;
};

// File name of the helper in the resource folder.
#ifdef _WIN32
inline constexpr char kLoopbackHelperName[] = "tamsell-audio-loopback.exe";
#else
inline constexpr char kLoopbackHelperName[] = "tamsell-audio-loopback";
#endif

}  // namespace tamsell
