#pragma once
// Shared pieces of the Win32 tests: a private temporary folder per test and the folder of the
// test executable (where the child program, the resource stub and the icon files are built).

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tamsell::platform::win::testing {

std::filesystem::path exe_dir();
std::filesystem::path child_exe();

// A fresh empty folder under the system's temporary folder, removed after the test.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
};

Bytes bytes_of(std::string_view text);

}  // namespace tamsell::platform::win::testing
