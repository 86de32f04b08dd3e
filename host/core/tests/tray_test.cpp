// The tray icon's pixels, the tray menu and the close handling of windows.

#include <gtest/gtest.h>

#include <array>

#include "core/host.h"
#include "test_support.h"

namespace tamsell {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kViolet{0x75, 0x5B, 0xE7, 0xFF};
constexpr Rgba kWhite{0xFF, 0xFF, 0xFF, 0xFF};

Rgba pixel(const std::vector<std::uint8_t>& image, int x, int y) {
  const auto at = (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
  return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

TEST(TrayImage, IsA32By32RgbaImage) { EXPECT_EQ(draw_tray_image().size(), 4096u); }

TEST(TrayImage, TopRowAndLeftColumnAreTransparent) {
  const auto image = draw_tray_image();
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(pixel(image, i, 0), kClear) << "top row, x=" << i;
    EXPECT_EQ(pixel(image, 0, i), kClear) << "left column, y=" << i;
  }
}

struct PixelCase {
  int x, y;
  Rgba expected;
};

TEST(TrayImage, DiscAndBarsHaveTheirColours) {
  const auto image = draw_tray_image();
  const PixelCase cases[] = {
      {16, 16, kViolet},
      {18, 8, kWhite},
      {18, 7, kViolet},
      {18, 24, kWhite},
      {18, 25, kViolet},
      {10, 13, kWhite},
      {11, 18, kWhite},
      {9, 13, kViolet},
      {12, 18, kViolet},
      {10, 12, kViolet},
      {14, 10, kWhite},
      {15, 21, kWhite},
      {14, 22, kViolet},
      {22, 12, kWhite},
      {23, 20, kWhite},
      {24, 16, kViolet},
      {22, 21, kViolet},
      // The disc's edge: radius 15 around (16, 16) reaches x = 1 and x = 31 on row 16 only.
      {1, 16, kViolet},
      {31, 16, kViolet},
      {16, 1, kViolet},
      {16, 31, kViolet},
      {1, 15, kClear},
      {2, 2, kClear},
      {31, 31, kClear},
      {5, 5, kClear},
      {6, 6, kViolet},
      {5, 6, kViolet},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pixel(image, c.x, c.y), c.expected) << "(" << c.x << ", " << c.y << ")";
}

TEST(TrayImage, ExactlyTheDiscAndBarPixelsAreOpaque) {
  const auto image = draw_tray_image();
  int violet = 0, white = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Rgba p = pixel(image, x, y);
      violet += p == kViolet;
      white += p == kWhite;
      EXPECT_TRUE(p == kViolet || p == kWhite || p == kClear) << x << "," << y;
    }
  }
  EXPECT_EQ(white, 2 * (6 + 12 + 17 + 9));
  // Lattice points with (x-16)^2 + (y-16)^2 <= 225, minus the bar pixels drawn over them.
  int disc = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) disc += (x - 16) * (x - 16) + (y - 16) * (y - 16) <= 225;
  EXPECT_EQ(violet + white, disc);
}

class WindowHandling : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::FakeShell shell;
  std::unique_ptr<Host> host = Host::create(test::confined_platform(dir.path()), shell);
};

TEST_F(WindowHandling, ShowMakesTheMainWindowVisibleThenFocused) {
  host->handle_tray_menu("show");
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(shell.exit_requests, 0);
}

TEST_F(WindowHandling, ShowWithoutMainWindowDoesNothing) {
  shell.has_main = false;
  host->handle_tray_menu("show");
  EXPECT_TRUE(shell.main.calls.empty());
}

TEST_F(WindowHandling, ShowIgnoresFailingWindowRequests) {
  shell.main.succeed = false;
  host->handle_tray_menu("show");
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
}

TEST_F(WindowHandling, ExitEmitsExitRequestedAndNothingElse) {
  host->handle_tray_menu("exit");
  EXPECT_EQ(shell.exit_requests, 1);
  EXPECT_TRUE(shell.exit_codes.empty());
  EXPECT_TRUE(shell.main.calls.empty());
}

TEST_F(WindowHandling, OtherMenuIdsDoNothing) {
  for (const char* id : {"Show", "EXIT", "", "quit"}) host->handle_tray_menu(id);
  EXPECT_EQ(shell.exit_requests, 0);
  EXPECT_TRUE(shell.main.calls.empty());
}

TEST_F(WindowHandling, SecondStartShowsAndFocusesTheMainWindowUntilFinishExit) {
  EXPECT_TRUE(host->handle_second_start());
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
  shell.main.succeed = false;
  EXPECT_TRUE(host->handle_second_start()) << "a failed show still ends the new start";
  shell.has_main = false;
  EXPECT_TRUE(host->handle_second_start());

  // Told "ending" from the moment finish_exit is sent, before its helper stop has run.
  test::AnswerLog answers;
  ASSERT_TRUE(host->dispatch("finish_exit", nlohmann::json::object(), answers.record("finish_exit")));
  shell.has_main = true;
  shell.main.calls.clear();
  EXPECT_FALSE(host->handle_second_start()) << "an ending copy lets the new start take over";
  EXPECT_TRUE(shell.main.calls.empty());
  EXPECT_TRUE(answers.wait_for(1));
}

TEST_F(WindowHandling, CloseIsVetoedAndTheWindowHiddenUntilFinishExit) {
  test::FakeWindow window;
  EXPECT_TRUE(host->handle_close_requested(window));
  window.succeed = false;
  EXPECT_TRUE(host->handle_close_requested(window)) << "a failed hide keeps the close vetoed";
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "hide"}));

  ASSERT_TRUE(test::dispatch(*host, "finish_exit", nlohmann::json::object()));
  window.calls.clear();
  EXPECT_FALSE(host->handle_close_requested(window));
  EXPECT_TRUE(window.calls.empty());
}

}  // namespace
}  // namespace tamsell
