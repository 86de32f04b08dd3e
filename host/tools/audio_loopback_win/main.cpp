// tamsell-audio-loopback for Windows: the host's system-sound helper.
//
//   tamsell-audio-loopback.exe <host pid> excludetree -
//
// Captures what Windows plays, leaving out the sound of the host's process tree (WASAPI
// process loopback, Windows 10 build 20348 and later), and writes to standard output: the
// 8-byte header (44100 as u32, 16 as u16, 2 as u16, little-endian), then s16le stereo PCM at
// 44100 Hz, continuous (silence while nothing plays). Ends with status 0 on a 0 byte or the end
// of standard input. Any failure before the header ends it with a non-zero status and no
// output at all, so the host reports that the module did not start; the reason goes to
// standard error (the host discards it; useful when run by hand).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "pcm_stream.h"
#include "process_loopback.h"

namespace {

using tamsell::loopback::kSampleRate;
using Clock = std::chrono::steady_clock;

// How long the stream may fall behind the clock before silence fills the gap (see silence_owed).
constexpr std::uint64_t kLeadFrames = kSampleRate / 20;  // 50 ms
constexpr DWORD kWakeMs = 10;

bool write_all(HANDLE out, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(out, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Watches standard input for the end request; sets `stop` when it comes.
void watch_input(HANDLE input, HANDLE stop) {
  std::uint8_t buffer[64];
  for (;;) {
    DWORD got = 0;
    const BOOL ok = input != nullptr && input != INVALID_HANDLE_VALUE &&
                    ReadFile(input, buffer, sizeof buffer, &got, nullptr);
    if (!ok || tamsell::loopback::is_end_request(std::span(buffer, got))) break;
  }
  SetEvent(stop);
}

int fail(const tamsell::loopback::win::Failure& failure) {
  std::fprintf(stderr, "tamsell-audio-loopback: %s failed: 0x%08lX\n", failure.step.c_str(),
               static_cast<unsigned long>(failure.code));
  return 1;
}

int capture(DWORD excluded_pid, HANDLE output, HANDLE stop) {
  tamsell::loopback::win::ProcessLoopback loopback;
  tamsell::loopback::win::Failure failure;
  if (!loopback.start(excluded_pid, failure)) return fail(failure);

  const auto header = tamsell::loopback::format_header();
  if (!write_all(output, header.data(), header.size())) return 1;

  const auto start = Clock::now();
  std::uint64_t frames_written = 0;
  std::vector<std::uint8_t> pending;
  const HANDLE waits[] = {stop, loopback.packets_ready()};
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, kWakeMs) == WAIT_OBJECT_0) return 0;
    pending.clear();
    std::uint64_t frames = 0;
    if (!loopback.drain(pending, frames, failure)) return fail(failure);
    if (frames == 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
      frames = tamsell::loopback::silence_owed(static_cast<std::uint64_t>(elapsed.count()), frames_written,
                                               kLeadFrames);
      tamsell::loopback::append_packet(pending, nullptr, static_cast<std::uint32_t>(frames), true);
    }
    if (!pending.empty() && !write_all(output, pending.data(), pending.size())) {
      std::fputs("tamsell-audio-loopback: output closed\n", stderr);
      return 1;
    }
    frames_written += frames;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = tamsell::loopback::parse_arguments(
      std::span<const char* const>(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0));
  if (!args) {
    std::fputs("usage: tamsell-audio-loopback <host pid> excludetree -\n", stderr);
    return 2;
  }
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr || FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  // Blocked in ReadFile until the host writes or closes; the process ends without joining it.
  std::thread(watch_input, GetStdHandle(STD_INPUT_HANDLE), stop).detach();

  const int status = capture(args->excluded_process_id, GetStdHandle(STD_OUTPUT_HANDLE), stop);
  CoUninitialize();
  return status;
}
