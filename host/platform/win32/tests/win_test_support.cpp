#include "win_test_support.h"

#include <atomic>

#include <windows.h>

namespace tamsell::platform::win::testing {

std::filesystem::path exe_dir() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

std::filesystem::path child_exe() { return exe_dir() / L"tamsell-win-test-child.exe"; }

void TempDirTest::SetUp() {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         (L"tamsell-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

void TempDirTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace tamsell::platform::win::testing
