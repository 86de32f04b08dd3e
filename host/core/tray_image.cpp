#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host.h"

namespace tamsell {
namespace {

constexpr int kSize = 32;

struct Bar {
  int first_column, last_column, first_row, last_row;
};

// Four white bars of a sound level meter over the violet disc, bounds inclusive.
constexpr std::array<Bar, 4> kBars{{{10, 11, 13, 18}, {14, 15, 10, 21}, {18, 19, 8, 24}, {22, 23, 12, 20}}};

void paint(std::vector<std::uint8_t>& image, int x, int y, std::array<std::uint8_t, 4> rgba) {
  const auto at = (static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4;
  for (std::size_t i = 0; i < 4; ++i) image[at + i] = rgba[i];
}

}  // namespace

std::vector<std::uint8_t> draw_tray_image() {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kSize * kSize * 4), 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if ((x - 16) * (x - 16) + (y - 16) * (y - 16) <= 225) paint(image, x, y, {0x75, 0x5B, 0xE7, 0xFF});
    }
  }
  for (const Bar& bar : kBars) {
    for (int y = bar.first_row; y <= bar.last_row; ++y) {
      for (int x = bar.first_column; x <= bar.last_column; ++x) paint(image, x, y, {0xFF, 0xFF, 0xFF, 0xFF});
    }
  }
  return image;
}

}  // namespace tamsell
