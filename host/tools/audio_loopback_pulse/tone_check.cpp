// Test tool of tests/ci/25-audio-loopback.sh, two modes:
//
//   tamsell-tone-check generate FREQ SECONDS > tone.raw
//       writes a sine of FREQ Hz at half of full scale as raw s16le stereo, 44100 Hz
//   tamsell-tone-check analyse FILE +HZ|-HZ...
//       reads what tamsell-audio-loopback wrote (header + PCM), checks the header, and checks
//       that the sound holds a clear tone at every +HZ and none at any -HZ; prints its figures
//       and exits 0 only if all holds
//
// The analysis looks only at 100 ms blocks that carry sound, since the recording starts and
// ends with silence, and measures each frequency there with the Goertzel algorithm.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBlock = kRate / 10;

int generate(double frequency, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> pcm(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = 16383.0 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate);
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
  }
  return std::fwrite(pcm.data(), sizeof(std::int16_t), pcm.size(), stdout) == pcm.size() ? 0 : 1;
}

// Amplitude of `frequency` in the left channel of one block (full scale 32768).
double amplitude(const std::int16_t* frames, std::size_t count, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / kRate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double s0 = frames[2 * i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

int analyse(const char* file, const std::vector<double>& present, const std::vector<double>& absent) {
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < 8) {
    std::printf("FAIL: %zu bytes, no header\n", data.size());
    return 1;
  }
  std::uint32_t rate = 0;
  std::uint16_t bits = 0, channels = 0;
  std::memcpy(&rate, data.data(), 4);
  std::memcpy(&bits, data.data() + 4, 2);
  std::memcpy(&channels, data.data() + 6, 2);
  std::printf("header rate=%u bits=%u channels=%u\n", rate, bits, channels);
  if (rate != 44100 || bits != 16 || channels != 2) {
    std::printf("FAIL: header\n");
    return 1;
  }
  const std::size_t frames = (data.size() - 8) / 4;
  std::vector<std::int16_t> pcm(frames * 2);
  std::memcpy(pcm.data(), data.data() + 8, frames * 4);

  std::vector<double> sums(present.size() + absent.size(), 0.0);
  std::size_t loud = 0;
  for (std::size_t start = 0; start + kBlock <= frames; start += kBlock) {
    const std::int16_t* block = pcm.data() + 2 * start;
    double energy = 0;
    for (std::size_t i = 0; i < kBlock * 2; ++i) energy += double(block[i]) * block[i];
    if (std::sqrt(energy / (kBlock * 2)) < 300) continue;  // silence (~1 % of full scale)
    ++loud;
    for (std::size_t f = 0; f < present.size(); ++f) sums[f] += amplitude(block, kBlock, present[f]);
    for (std::size_t f = 0; f < absent.size(); ++f)
      sums[present.size() + f] += amplitude(block, kBlock, absent[f]);
  }
  std::printf("frames=%zu seconds=%.2f blocks_with_sound=%zu\n", frames, double(frames) / kRate, loud);
  if (loud < 5) {
    std::printf("FAIL: less than 0.5 s of sound\n");
    return 1;
  }
  bool ok = true;
  double weakest_present = 1e9;
  for (std::size_t f = 0; f < present.size(); ++f) {
    const double a = sums[f] / double(loud);
    weakest_present = std::min(weakest_present, a);
    std::printf("present %.0f Hz amplitude=%.0f\n", present[f], a);
    if (a < 2000) ok = false;  // played at 16383; the sink's volume may lower it somewhat
  }
  for (std::size_t f = 0; f < absent.size(); ++f) {
    const double a = sums[present.size() + f] / double(loud);
    std::printf("absent %.0f Hz amplitude=%.0f\n", absent[f], a);
    if (a > 0.05 * weakest_present) ok = false;
  }
  std::printf(ok ? "OK\n" : "FAIL: spectrum\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0) {
    return generate(std::atof(argv[2]), std::atof(argv[3]));
  }
  if (argc >= 4 && std::strcmp(argv[1], "analyse") == 0) {
    std::vector<double> present, absent;
    for (int i = 3; i < argc; ++i) {
      const double hz = std::atof(argv[i] + 1);
      if (argv[i][0] == '+') present.push_back(hz);
      if (argv[i][0] == '-') absent.push_back(hz);
    }
    if (!present.empty()) return analyse(argv[2], present, absent);
  }
  std::fprintf(stderr, "usage: tamsell-tone-check generate FREQ SECONDS | analyse FILE +HZ|-HZ...\n");
  return 2;
}
