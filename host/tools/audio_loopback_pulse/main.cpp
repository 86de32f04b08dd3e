// tamsell-audio-loopback for Linux: the host's system-sound helper.
//
//   tamsell-audio-loopback <host pid> excludetree -
//
// Records what the default output (PulseAudio sink, or PipeWire through its PulseAudio
// server) plays, leaving out every stream of the host's process tree, and writes to standard
// output: an 8-byte header (44100 as u32, 16 as u16, 2 as u16, little-endian), then s16le
// stereo PCM at 44100 Hz, continuous (silence while nothing plays). Ends on a 0 byte or end of
// file on standard input, exit status 0. Messages go to standard error only.
//
// How the host's sound is left out: PulseAudio cannot record "everything except these
// processes" from a sink's monitor, so each other playback stream on the default sink is
// recorded on its own (a monitor stream bound to that sink input) and the helper mixes them.
// Streams are attributed by the application.process.id their client reports, checked against
// the host's tree in /proc; streams in another PID namespace (Flatpak, containers) or without
// that property cannot be attributed and are recorded.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pulse/pulseaudio.h>

#include "mixer.h"
#include "pulse_capture.h"

namespace {

using tamsell::loopback::Mixer;
using tamsell::loopback::PulseCapture;
using Clock = std::chrono::steady_clock;

static_assert(std::endian::native == std::endian::little, "PCM is written as s16le as is");

constexpr std::uint32_t kRate = 44100;
constexpr auto kTick = std::chrono::milliseconds(10);
// The mix runs this far behind real time, so every stream's latest piece has arrived.
constexpr auto kLead = std::chrono::milliseconds(100);
constexpr std::size_t kMaxQueuedFrames = kRate * 3 / 10;  // 300 ms

bool write_all(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Helper {
  pa_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  Mixer mixer{kMaxQueuedFrames};
  Clock::time_point start;
  std::uint64_t frames_written = 0;
  pa_time_event* tick = nullptr;

  void quit(int status) { api->quit(api, status); }

  void begin_output() {
    // Rate (32 bits), bits per sample and channels (16 bits each), all little-endian.
    const std::uint32_t rate = kRate;
    const std::uint8_t header[8] = {static_cast<std::uint8_t>(rate),
                                    static_cast<std::uint8_t>(rate >> 8),
                                    static_cast<std::uint8_t>(rate >> 16),
                                    static_cast<std::uint8_t>(rate >> 24),
                                    16,
                                    0,
                                    2,
                                    0};
    if (!write_all(header, sizeof header)) return quit(1);
    start = Clock::now() + kLead;
    tick = api->time_new(api, nullptr, &Helper::on_tick, this);
    schedule_tick();
  }

  void schedule_tick() {
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when),
                   std::chrono::duration_cast<std::chrono::microseconds>(kTick).count());
    api->time_restart(tick, &when);
  }

  // Writes as many frames as real time has advanced since the start, from the mix.
  static void on_tick(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    auto* self = static_cast<Helper*>(self_ptr);
    const auto elapsed = Clock::now() - self->start;
    if (elapsed > Clock::duration::zero()) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
      const auto due = static_cast<std::uint64_t>(us) * kRate / 1000000 - self->frames_written;
      if (due > 0) {
        const auto pcm = self->mixer.mix(static_cast<std::size_t>(due));
        if (!write_all(pcm.data(), pcm.size() * sizeof(std::int16_t))) {
          std::fprintf(stderr, "tamsell-audio-loopback: output closed\n");
          return self->quit(1);
        }
        self->frames_written += due;
      }
    }
    self->schedule_tick();
  }

  // The end request: a 0 byte, or the end of the input (the host closed it or died).
  static void on_stdin(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self_ptr) {
    auto* self = static_cast<Helper*>(self_ptr);
    std::uint8_t buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0 || std::memchr(buffer, 0, static_cast<std::size_t>(n)) != nullptr) self->quit(0);
  }
};

bool parse_pid(const char* text, pid_t& pid) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value <= 0) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t host = 0;
  if (argc != 4 || !parse_pid(argv[1], host) || std::strcmp(argv[2], "excludetree") != 0 ||
      std::strcmp(argv[3], "-") != 0) {
    std::fprintf(stderr, "usage: tamsell-audio-loopback <host pid> excludetree -\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a vanished reader shows up as a failed write instead

  Helper helper;
  helper.loop = pa_mainloop_new();
  helper.api = pa_mainloop_get_api(helper.loop);
  pa_io_event* input =
      helper.api->io_new(helper.api, STDIN_FILENO, PA_IO_EVENT_INPUT, &Helper::on_stdin, &helper);
  int status = 1;
  std::string failure;
  {
    PulseCapture capture(helper.api, host, helper.mixer,
                         {[&helper] { helper.begin_output(); },
                          [&helper, &failure](const std::string& why) {
                            failure = why;
                            helper.quit(1);
                          }});
    if (!capture.connect()) {
      if (failure.empty()) failure = "cannot reach the sound server";
    } else {
      pa_mainloop_run(helper.loop, &status);
    }
  }
  if (!failure.empty()) std::fprintf(stderr, "tamsell-audio-loopback: %s\n", failure.c_str());
  if (helper.tick != nullptr) helper.api->time_free(helper.tick);
  helper.api->io_free(input);
  pa_mainloop_free(helper.loop);
  return status;
}
