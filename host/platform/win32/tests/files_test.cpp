// The vault's file operations on the real Win32 file system: absence is reported as
// not_found (the vault's "nothing saved"), everything else as the system's own text.
#include <fstream>

#include <windows.h>
#include <gtest/gtest.h>

#include "text_win.h"
#include "win_test_support.h"

namespace tamsell::platform::win::testing {
namespace {

class FilesTest : public TempDirTest {
 protected:
  std::unique_ptr<Platform> platform_ = make_platform();
};

TEST_F(FilesTest, AbsentFileOrFolderIsNotFound) {
  struct Case {
    const char* name;
    std::filesystem::path path;
  };
  for (const Case& c :
       {Case{"file", dir_ / L"session.dpapi"}, Case{"folder", dir_ / L"missing" / L"session.dpapi"}}) {
    SCOPED_TRACE(c.name);
    auto read = platform_->read_file(c.path);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().not_found);
    EXPECT_FALSE(read.error().message.empty());
    auto removed = platform_->remove_file(c.path);
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().not_found);
  }
}

TEST_F(FilesTest, ReadingAFolderIsAFailureNotAbsence) {
  auto read = platform_->read_file(dir_);
  ASSERT_FALSE(read.ok());
  EXPECT_FALSE(read.error().not_found);
  EXPECT_FALSE(read.error().message.empty());
}

TEST_F(FilesTest, WriteTruncatesAndReadsBackEveryByte) {
  const auto file = dir_ / L"session.tmp";
  Bytes big(40000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(platform_->write_file(file, big).ok());
  auto read = platform_->read_file(file);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), big);

  const Bytes small = {0, 1, 2};
  ASSERT_TRUE(platform_->write_file(file, small).ok());
  read = platform_->read_file(file);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), small);
}

TEST_F(FilesTest, ReplaceMovesOverAnExistingFile) {
  const auto tmp = dir_ / L"session.tmp";
  const auto saved = dir_ / L"session.dpapi";
  ASSERT_TRUE(platform_->write_file(saved, bytes_of("old")).ok());
  ASSERT_TRUE(platform_->write_file(tmp, bytes_of("new")).ok());
  ASSERT_TRUE(platform_->replace_file(tmp, saved).ok());
  EXPECT_FALSE(std::filesystem::exists(tmp));
  auto read = platform_->read_file(saved);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), bytes_of("new"));

  auto missing = platform_->replace_file(tmp, saved);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, error_text(ERROR_FILE_NOT_FOUND));
  read = platform_->read_file(saved);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), bytes_of("new")) << "a failed replace leaves the saved file alone";
}

TEST_F(FilesTest, RemoveDeletesOnce) {
  const auto file = dir_ / L"session.dpapi";
  ASSERT_TRUE(platform_->write_file(file, bytes_of("x")).ok());
  EXPECT_TRUE(platform_->remove_file(file).ok());
  EXPECT_FALSE(std::filesystem::exists(file));
  auto again = platform_->remove_file(file);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().not_found);
}

TEST_F(FilesTest, CreateDirectoriesMakesEveryMissingLevel) {
  const auto deep = dir_ / L"Roaming" / L"ru.hollowbright.tamsell" / L"пользователь";
  ASSERT_TRUE(platform_->create_directories(deep).ok());
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(platform_->create_directories(deep).ok()) << "an existing folder is no failure";
  EXPECT_TRUE(platform_->create_directories(dir_ / L"with-slash\\").ok());
}

TEST_F(FilesTest, CreateDirectoriesBelowAFileFails) {
  const auto file = dir_ / L"plain-file";
  std::ofstream(file) << "x";
  auto made = platform_->create_directories(file / L"sub");
  ASSERT_FALSE(made.ok());
  EXPECT_FALSE(made.error().message.empty());
  auto on_file = platform_->create_directories(file);
  ASSERT_FALSE(on_file.ok()) << "a file where the folder should be is not that folder";
}

}  // namespace
}  // namespace tamsell::platform::win::testing
