#include "pcm_stream.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace tamsell::loopback {

std::optional<Arguments> parse_arguments(std::span<const char* const> args) {
  if (args.size() != 3 || args[0] == nullptr || args[1] == nullptr || args[2] == nullptr) return std::nullopt;
  const std::string_view pid_text = args[0];
  if (std::string_view(args[1]) != "excludetree" || std::string_view(args[2]) != "-") return std::nullopt;
  // Decimal digits only: from_chars alone would accept a leading minus sign.
  if (pid_text.empty() ||
      !std::all_of(pid_text.begin(), pid_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (error != std::errc() || end != pid_text.data() + pid_text.size() || pid == 0) return std::nullopt;
  return Arguments{pid};
}

std::array<std::uint8_t, 8> format_header() {
  return {static_cast<std::uint8_t>(kSampleRate & 0xFF),
          static_cast<std::uint8_t>((kSampleRate >> 8) & 0xFF),
          static_cast<std::uint8_t>((kSampleRate >> 16) & 0xFF),
          static_cast<std::uint8_t>((kSampleRate >> 24) & 0xFF),
          static_cast<std::uint8_t>(kBitsPerSample & 0xFF),
          static_cast<std::uint8_t>(kBitsPerSample >> 8),
          static_cast<std::uint8_t>(kChannels & 0xFF),
          static_cast<std::uint8_t>(kChannels >> 8)};
}

void append_packet(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::uint32_t frames,
                   bool silent) {
  const std::size_t bytes = std::size_t{frames} * kFrameBytes;
  const std::size_t at = out.size();
  out.resize(at + bytes);
  if (silent || data == nullptr) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), std::uint8_t{0});
  } else if (bytes > 0) {
    std::memcpy(out.data() + at, data, bytes);
  }
}

std::uint64_t silence_owed(std::uint64_t elapsed_us, std::uint64_t frames_written,
                           std::uint64_t lead_frames) {
  const std::uint64_t due = elapsed_us * kSampleRate / 1000000;
  if (due <= lead_frames) return 0;
  const std::uint64_t target = due - lead_frames;
  return target > frames_written ? target - frames_written : 0;
}

bool is_end_request(std::span<const std::uint8_t> read) {
  return read.empty() || std::find(read.begin(), read.end(), std::uint8_t{0}) != read.end();
}

}  // namespace tamsell::loopback
