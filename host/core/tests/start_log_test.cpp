// The start-up log over the real platform of this OS (Linux here, Win32 under Wine): lines
// appended, the bound kept by turning the file into the one older copy, failures reported.

#include <gtest/gtest.h>

#include <string>

#include "core/start_log.h"
#include "test_support.h"

namespace tamsell {
namespace {

using namespace std::chrono;

// 2026-12-16 06:07:08 UTC.
const system_clock::time_point kAt = sys_days{year{2026} / 12 / 16} + hours{6} + minutes{7} + seconds{8};

class StartLog : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = default_start_log(*platform);
    ASSERT_TRUE(made) << made.error().message;
    settings = made.value();
  }
  void append(std::string_view text) {
    auto appended = append_start_log(*platform, settings, text, kAt);
    ASSERT_TRUE(appended) << appended.error().message;
  }
  std::string log() const { return test::read_text(settings.file); }
  std::string older() const { return test::read_text(older_log_copy(settings.file)); }
  bool older_exists() const { return std::filesystem::exists(older_log_copy(settings.file)); }

  test::TempDir dir;
  std::unique_ptr<platform::Platform> platform = test::confined_platform(dir.path());
  StartLogSettings settings;
};

TEST(StartLogLine, IsOneUtcStampedLineWhateverTheTextHolds) {
  struct Case {
    std::string_view text;
    std::string line;
  };
  const Case cases[] = {
      {"cannot create the main window", "2026-12-16T06:07:08Z cannot create the main window\n"},
      {"first\nsecond\r\nthird", "2026-12-16T06:07:08Z first second  third\n"},
      {"", "2026-12-16T06:07:08Z \n"},
      {"Нет компонента WebView2", "2026-12-16T06:07:08Z Нет компонента WebView2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_line(kAt + milliseconds(999), c.text), c.line) << c.text;
}

TEST_F(StartLog, LivesInTheDataFolderAndCollectsLines) {
  EXPECT_EQ(settings.file, dir.path() / "data" / "ru.hollowbright.tamsell" / "tamsell.log");
  append("one");
  append("two");
  EXPECT_EQ(log(), "2026-12-16T06:07:08Z one\n2026-12-16T06:07:08Z two\n");
  EXPECT_FALSE(older_exists());
  EXPECT_FALSE(std::filesystem::exists(settings.file.string() + ".tmp"));
}

TEST_F(StartLog, PastItsBoundTheFileBecomesTheOneOlderCopy) {
  const std::string line = format_log_line(kAt, "0123456789");  // 32 bytes
  settings.max_bytes = line.size() * 2;
  append("0123456789");
  append("0123456789");
  EXPECT_EQ(log(), line + line) << "exactly at the bound nothing moves";
  EXPECT_FALSE(older_exists());

  append("abcdefghij");
  EXPECT_EQ(older(), line + line);
  EXPECT_EQ(log(), format_log_line(kAt, "abcdefghij"));

  append("ABCDEFGHIJ");
  append("klmnopqrst");  // the second rotation replaces the older copy: only one is kept
  EXPECT_EQ(older(), format_log_line(kAt, "abcdefghij") + format_log_line(kAt, "ABCDEFGHIJ"));
  EXPECT_EQ(log(), format_log_line(kAt, "klmnopqrst"));
  for (const auto& entry : std::filesystem::directory_iterator(settings.file.parent_path())) {
    EXPECT_TRUE(entry.path() == settings.file || entry.path() == older_log_copy(settings.file))
        << entry.path();
  }
}

TEST_F(StartLog, ALineLongerThanTheBoundIsCutToIt) {
  settings.max_bytes = 40;
  append(std::string(100, 'x'));
  const std::string written = log();
  EXPECT_EQ(written.size(), 40U);
  EXPECT_EQ(written.rfind("2026-12-16T06:07:08Z xxx", 0), 0U);
  EXPECT_EQ(written.back(), '\n');
  EXPECT_FALSE(older_exists()) << "an empty log has nothing to keep";
}

TEST_F(StartLog, AnOversizedFileLeftByOthersIsKeptAsTheOlderCopy) {
  settings.max_bytes = 64;
  test::write_bytes(settings.file, std::vector<std::uint8_t>(1000, 'o'));
  append("after");
  EXPECT_EQ(older().size(), 1000U);
  EXPECT_EQ(log(), format_log_line(kAt, "after"));
}

TEST_F(StartLog, AFolderInThePlaceOfTheFileIsAnError) {
  std::filesystem::create_directories(settings.file);
  auto appended = append_start_log(*platform, settings, "lost?", kAt);
  ASSERT_FALSE(appended);
  EXPECT_FALSE(appended.error().message.empty());
  EXPECT_TRUE(std::filesystem::is_directory(settings.file)) << "nothing of the user's is replaced";
}

}  // namespace
}  // namespace tamsell
