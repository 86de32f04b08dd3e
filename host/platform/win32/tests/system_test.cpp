// Folders, version, keep-awake and the error texts of the Win32 platform.
#include <windows.h>
#include <gtest/gtest.h>

#include "text_win.h"
#include "win_test_support.h"

namespace tamsell::platform::win::testing {
namespace {

TEST(SystemTest, WindowsVersionIsWhatTheKernelReports) {
  // The test prefix (scripts/wine-env) and the target machines are Windows 11.
  const WindowsVersion version = make_platform()->windows_version();
  EXPECT_EQ(version.major, 10u);
  EXPECT_GE(version.build, 22000u);
}

TEST(SystemTest, AppDataIsTheIdentifierUnderRoamingAppData) {
  auto dir = make_platform()->app_data_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().message;
  EXPECT_TRUE(dir.value().is_absolute());
  EXPECT_EQ(dir.value().filename(), L"ru.hollowbright.tamsell");
  EXPECT_EQ(dir.value().parent_path().filename(), L"Roaming");
  EXPECT_EQ(dir.value().parent_path().parent_path().filename(), L"AppData");
}

TEST(SystemTest, OptionsReplaceTheFolders) {
  PlatformOptions options;
  options.app_data_dir = L"C:\\data\\x";
  options.resource_dir = L"C:\\res";
  auto platform = make_platform(options);
  EXPECT_EQ(platform->app_data_dir().value(), std::filesystem::path(L"C:\\data\\x"));
  EXPECT_EQ(platform->resource_dir().value(), std::filesystem::path(L"C:\\res"));
}

TEST(SystemTest, ResourceDirIsTheRunningExecutablesFolder) {
  auto dir = make_platform()->resource_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_TRUE(std::filesystem::exists(dir.value() / L"tamsell-win-test-child.exe"));
  EXPECT_TRUE(std::filesystem::equivalent(dir.value(), exe_dir()));
}

TEST(SystemTest, KeepAwakeAsksForTheSystemOnlyNeverTheDisplay) {
  auto platform = make_platform();
  // SetThreadExecutionState answers the state it replaces, which is what the platform set.
  platform->set_system_required(true);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  platform->set_system_required(false);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

TEST(SystemTest, ErrorTextsAreTheSystemsOwnInUtf8) {
  const std::string text = error_text(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(error_text(0xDEAD0000u), "Windows error 3735879680");
  EXPECT_TRUE(error_from(ERROR_PATH_NOT_FOUND).not_found);
  EXPECT_FALSE(error_from(ERROR_ACCESS_DENIED).not_found);
}

TEST(SystemTest, Utf8AndUtf16ConvertBothWays) {
  const std::string text = "Сессия ✓ 🎧";
  EXPECT_EQ(widen(text), L"Сессия ✓ 🎧");
  EXPECT_EQ(narrow(widen(text)), text);
  EXPECT_EQ(widen(""), L"");
}

}  // namespace
}  // namespace tamsell::platform::win::testing
