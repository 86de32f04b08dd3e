#pragma once
// WASAPI process loopback: the sound of the whole system except one process tree, delivered
// by the audio engine as 44100 Hz s16le stereo (it converts from the mix format itself).

#include <windows.h>

#include <audioclient.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tamsell::loopback::win {

// A failed step: what was attempted and the HRESULT it returned.
struct Failure {
  std::string step;
  HRESULT code = S_OK;
};

class ProcessLoopback {
 public:
  ProcessLoopback() = default;
  ~ProcessLoopback();
  ProcessLoopback(const ProcessLoopback&) = delete;
  ProcessLoopback& operator=(const ProcessLoopback&) = delete;

  // Activates the capture of everything but `excluded_pid` and its children and starts it.
  // COM must be initialised on this thread (multithreaded apartment).
  bool start(DWORD excluded_pid, Failure& failure);

  // Signalled whenever packets are ready.
  HANDLE packets_ready() const { return ready_; }

  // Appends every packet waiting now to `out`; answers the frames appended.
  bool drain(std::vector<std::uint8_t>& out, std::uint64_t& frames, Failure& failure);

 private:
  IAudioClient* client_ = nullptr;
  IAudioCaptureClient* capture_ = nullptr;
  HANDLE ready_ = nullptr;
  bool started_ = false;
};

}  // namespace tamsell::loopback::win
