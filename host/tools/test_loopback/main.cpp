// tamsell-test-loopback: a stand-in for the system-sound helper (tamsell-audio-loopback) that
// tests start instead of the real one. It speaks the helper contract — an 8-byte format header
// (rate u32, bits u16, channels u16, little-endian) on standard output, then raw PCM, and an
// exit once it reads the end request (a byte 0, or end of file) on standard input — and can
// be told to break it in the ways the host must survive.
//
// Everything is chosen by environment variables, inherited from the host that starts it:
//   TAMSELL_TEST_LOOPBACK_RATE       header sample rate            (default 44100)
//   TAMSELL_TEST_LOOPBACK_BITS       header bits per sample        (default 16)
//   TAMSELL_TEST_LOOPBACK_CHANNELS   header channel count          (default 2)
//   TAMSELL_TEST_LOOPBACK_PCM_BYTES  PCM bytes after the header    (default 0; -1 = endless)
//                                    byte i of the PCM is i % 256 (a counting pattern)
//   TAMSELL_TEST_LOOPBACK_CHUNK      bytes per write               (default 4096; e.g. 6)
//   TAMSELL_TEST_LOOPBACK_PAUSE_MS   pause after each PCM write    (default 0)
//   TAMSELL_TEST_LOOPBACK_HEADER_DELAY_MS  pause before the header  (default 0)
//   TAMSELL_TEST_LOOPBACK_MODE       what happens around the header and the end request:
//       normal          header, PCM, then wait for the end request and exit 0   (default)
//       exit_before     exit 0 before writing anything
//       exit_inside     write the first 3 header bytes, then exit 0
//       exit_after      header and PCM, then exit 0 without waiting for the end request
//       ignore_end      like normal, but read and ignore the end request; exit only when killed
//       crash           header and PCM, then abort()
//   TAMSELL_TEST_LOOPBACK_LOG        file to append lines to: "pid <n>", "args <argv[1..]>", "header",
//                                    "pcm-done", "end-request <byte|eof>", "exit"
// The arguments (host pid, "excludetree", "-") are not checked, only logged.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

long long env_number(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoll(value, nullptr, 10) : fallback;
}

long long current_pid() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long long>(getpid());
#endif
}

std::mutex log_mutex;

void log_line(const std::string& line) {
  const std::string path = env("TAMSELL_TEST_LOOPBACK_LOG", "");
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(log_mutex);
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

[[noreturn]] void finish() {
  log_line("exit");
  std::fflush(stdout);
  std::_Exit(0);
}

void write_all(const std::uint8_t* data, std::size_t size) {
  if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) {
    // The host stopped reading; nothing more to do.
    std::_Exit(0);
  }
}

// Waits for the end request on standard input and acts on it (from its own thread, so the
// request is honoured while PCM is still being written).
void watch_end_request(bool ignore) {
  const int byte = std::fgetc(stdin);
  log_line(byte == EOF ? "end-request eof" : "end-request " + std::to_string(byte));
  if (!ignore) finish();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  log_line("pid " + std::to_string(current_pid()));
  std::string args = "args";
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  log_line(args);

  const std::string mode = env("TAMSELL_TEST_LOOPBACK_MODE", "normal");
  const auto rate = static_cast<std::uint32_t>(env_number("TAMSELL_TEST_LOOPBACK_RATE", 44100));
  const auto bits = static_cast<std::uint16_t>(env_number("TAMSELL_TEST_LOOPBACK_BITS", 16));
  const auto channels = static_cast<std::uint16_t>(env_number("TAMSELL_TEST_LOOPBACK_CHANNELS", 2));
  const long long pcm_bytes = env_number("TAMSELL_TEST_LOOPBACK_PCM_BYTES", 0);
  const auto chunk = static_cast<std::size_t>(env_number("TAMSELL_TEST_LOOPBACK_CHUNK", 4096));
  const auto pause = std::chrono::milliseconds(env_number("TAMSELL_TEST_LOOPBACK_PAUSE_MS", 0));

  if (mode == "exit_before") finish();
  std::this_thread::sleep_for(
      std::chrono::milliseconds(env_number("TAMSELL_TEST_LOOPBACK_HEADER_DELAY_MS", 0)));

  const std::uint8_t header[8] = {
      static_cast<std::uint8_t>(rate),       static_cast<std::uint8_t>(rate >> 8),
      static_cast<std::uint8_t>(rate >> 16), static_cast<std::uint8_t>(rate >> 24),
      static_cast<std::uint8_t>(bits),       static_cast<std::uint8_t>(bits >> 8),
      static_cast<std::uint8_t>(channels),   static_cast<std::uint8_t>(channels >> 8)};
  if (mode == "exit_inside") {
    write_all(header, 3);
    finish();
  }
  write_all(header, sizeof header);
  log_line("header");

  const bool waits = mode == "normal" || mode == "ignore_end";
  if (waits) std::thread(watch_end_request, mode == "ignore_end").detach();

  std::vector<std::uint8_t> block(chunk == 0 ? 1 : chunk);
  for (long long written = 0; pcm_bytes < 0 || written < pcm_bytes;) {
    std::size_t size = block.size();
    if (pcm_bytes >= 0 && static_cast<long long>(size) > pcm_bytes - written) {
      size = static_cast<std::size_t>(pcm_bytes - written);
    }
    for (std::size_t i = 0; i < size; ++i)
      block[i] = static_cast<std::uint8_t>((written + static_cast<long long>(i)) % 256);
    write_all(block.data(), size);
    written += static_cast<long long>(size);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  log_line("pcm-done");

  if (mode == "crash") {
    std::fflush(stdout);
#ifdef _WIN32
    // abort()'s own exit code there, without its message box or error report.
    std::_Exit(3);
#else
    // A crash on purpose; no core file in the tests' folders.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::abort();
#endif
  }
  if (!waits) finish();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
