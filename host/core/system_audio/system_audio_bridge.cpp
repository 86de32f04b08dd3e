#include "core/system_audio/system_audio_bridge.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/system_audio/capture_reader.h"

namespace tamsell {
namespace {

using platform::Error;
using platform::Result;

constexpr std::size_t kHeaderBytes = 8;

Error failure(std::string text) { return Error{std::move(text)}; }

// Reads exactly buffer.size() bytes, however the helper splits its writes, within `limit`: a
// helper stuck before its header (a sound server that accepts and never answers) is given up.
Result<void> read_exact(platform::OutputPipe& pipe, std::span<std::uint8_t> buffer,
                        std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto readable = pipe.wait_readable(std::max(left, std::chrono::milliseconds(0)));
    if (!readable) return readable.error();
    if (!readable.value()) {
      return Error{"no format header within " + std::to_string(limit.count()) + " ms"};
    }
    auto got = pipe.read(buffer.subspan(filled));
    if (!got) return got.error();
    if (got.value() == 0) {
      return Error{"the helper closed its output after " + std::to_string(filled) + " of 8 header bytes"};
    }
    filled += got.value();
  }
  return {};
}

std::uint32_t little_endian(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// Ends a helper that failed its start: terminate (exit code 1), then drop its handles.
void discard(platform::SpawnedChild& child) {
  (void)child.process->terminate(1);
  child.output.reset();
  child.process.reset();
}

}  // namespace

Result<AudioFormat> SystemAudioBridge::start_capture() {
  CaptureSlotLock slot(slot_);
  if (slot->broken) return failure("Не удалось запустить захват звука.");
  if (slot->child) return failure("Захват системного звука уже работает.");

  auto folder = platform_.resource_dir();
  if (!folder) return failure("Не найден модуль записи звука: " + folder.error().message);
  const auto program = folder.value() / kLoopbackHelperName;

  auto spawned =
      platform_.spawn(program, {std::to_string(platform_.current_process_id()), "excludetree", "-"});
  if (!spawned) {
    return failure("Не удалось запустить захват системного звука: " + spawned.error().message);
  }
  platform::SpawnedChild child = std::move(spawned).value();
  if (!child.output) {
    child.process.reset();
    return failure("Модуль звука не открыл поток данных.");
  }

  std::array<std::uint8_t, kHeaderBytes> header{};
  if (auto read = read_exact(*child.output, header, limits_.header); !read) {
    discard(child);
    return failure("Модуль WASAPI не запустился: " + read.error().message);
  }
  const AudioFormat expected;
  if (little_endian(header.data(), 4) != expected.sample_rate ||
      little_endian(header.data() + 4, 2) != expected.bits_per_sample ||
      little_endian(header.data() + 6, 2) != expected.channels) {
    discard(child);
    return failure("Модуль WASAPI сообщил неподдерживаемый формат звука.");
  }

  slot->child = std::move(child.process);
  slot.unlock();

  try {
    std::thread(capture_reader, std::move(child.output), sink_).detach();
  } catch (const std::system_error&) {
    // Without a reader nobody drains the helper's output; a capture that can never deliver
    // sound is ended at once rather than left recorded as running.
    stop_capture();
    return failure("Не удалось запустить захват звука.");
  }
  return expected;
}

void SystemAudioBridge::stop_capture() {
  CaptureSlotLock slot(slot_);
  if (slot->broken) return;
  std::unique_ptr<platform::ChildProcess> child = std::move(slot->child);
  if (!child) return;

  const std::array<std::uint8_t, 1> end_request{0};
  (void)child->write_stdin(end_request);
  child->close_stdin();
  // A helper that ignores the end request is ended after a while rather than waited for
  // forever (stop and finish_exit must come back).
  auto ended = child->wait_for(limits_.end);
  if (!ended || !ended.value()) {
    (void)child->terminate(1);
    (void)child->wait();
  }
}

}  // namespace tamsell
