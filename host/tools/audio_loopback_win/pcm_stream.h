#pragma once
// The part of the Windows system-sound helper that has nothing to do with Windows: its command
// line, the 8-byte format header, turning captured packets into the output byte stream, the
// silence that keeps the stream running while nothing plays, and the end request on standard
// input. Built and tested on every platform.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamsell::loopback {

inline constexpr std::uint32_t kSampleRate = 44100;
inline constexpr std::uint16_t kBitsPerSample = 16;
inline constexpr std::uint16_t kChannels = 2;
inline constexpr std::size_t kFrameBytes = kChannels * kBitsPerSample / 8;

// What the host asks for: `tamsell-audio-loopback <host pid> excludetree -`.
struct Arguments {
  std::uint32_t excluded_process_id = 0;
};

// The three arguments after the program name, exactly; anything else is refused.
std::optional<Arguments> parse_arguments(std::span<const char* const> args);

// Sample rate (u32), bits per sample (u16), channels (u16), little-endian.
std::array<std::uint8_t, 8> format_header();

// Appends one captured packet of `frames` s16le stereo frames. A packet the audio engine marks
// silent carries no meaningful bytes (often none at all): it becomes zeros.
void append_packet(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::uint32_t frames,
                   bool silent);

// While nothing plays, the audio engine delivers no packets. The host's player wants a
// continuous stream, so the helper writes silence for the time that passed, staying
// `lead_frames` behind the clock so that a packet arriving late is not overtaken.
// Answers how many silent frames are owed now, given the microseconds since the stream began
// and the frames written so far.
std::uint64_t silence_owed(std::uint64_t elapsed_us, std::uint64_t frames_written, std::uint64_t lead_frames);

// The host ends the helper by writing one 0 byte and closing the pipe. `read` is what one read
// of standard input returned; an empty read is the end of the input (the host closed it or is
// gone), which ends the helper as well.
bool is_end_request(std::span<const std::uint8_t> read);

}  // namespace tamsell::loopback
