#pragma once
// The PulseAudio side of the helper: follows the default output (sink) and records each
// playback stream (sink input) on it separately, through a monitor stream bound to that one
// input, feeding the recordings into the Mixer. Streams of the excluded process tree are
// never recorded, so the host's own sound stays out of the mix. Works with PulseAudio and with
// PipeWire's PulseAudio server alike. Runs entirely on the caller's pa_mainloop thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

#include "mixer.h"

namespace tamsell::loopback {

class PulseCapture {
 public:
  struct Callbacks {
    std::function<void()> ready;                    // connected; recording may start
    std::function<void(const std::string&)> fatal;  // the connection failed or ended
  };

  PulseCapture(pa_mainloop_api* api, pid_t excluded_root, Mixer& mixer, Callbacks callbacks);
  ~PulseCapture();
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  // Starts connecting to the default server (never spawns one). False when that cannot begin.
  bool connect();

 private:
  struct Monitor;

  static void on_context_state(pa_context* context, void* self);
  static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                       void* self);
  static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
  static void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self);
  static void on_sink_input(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
  static void on_stream_read(pa_stream* stream, std::size_t bytes, void* monitor);
  static void on_stream_state(pa_stream* stream, void* monitor);

  void refresh_default_sink();
  void consider(const pa_sink_input_info& info);
  bool excluded(const pa_sink_input_info& info) const;
  void record(std::uint32_t sink_input);
  void drop(std::uint32_t sink_input);
  void drop_all();

  pa_context* context_ = nullptr;
  pid_t excluded_root_;
  Mixer& mixer_;
  Callbacks callbacks_;
  std::uint32_t sink_ = PA_INVALID_INDEX;                       // the default sink being followed
  std::uint32_t monitor_source_ = PA_INVALID_INDEX;             // its monitor source
  std::map<std::uint32_t, std::unique_ptr<Monitor>> monitors_;  // by sink input
};

}  // namespace tamsell::loopback
