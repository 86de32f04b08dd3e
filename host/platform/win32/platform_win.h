#pragma once
// The Win32 implementation of tamsell::platform::Platform. Split over several files by
// concern (protection and system here, files_win.cpp, process_win.cpp); make_platform() in
// platform_win.cpp builds it.

#include "platform/platform.h"

namespace tamsell::platform::win {

class WinPlatform final : public Platform {
 public:
  explicit WinPlatform(PlatformOptions options) : options_(std::move(options)) {}

  Result<Bytes> protect(std::span<const std::uint8_t> plain) override;
  Result<Bytes> unprotect(std::span<const std::uint8_t> sealed) override;

  Result<std::filesystem::path> app_data_dir() override;
  Result<std::filesystem::path> resource_dir() override;

  Result<Bytes> read_file(const std::filesystem::path& file) override;
  Result<void> write_file(const std::filesystem::path& file, std::span<const std::uint8_t> data) override;
  Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> remove_file(const std::filesystem::path& file) override;
  Result<void> create_directories(const std::filesystem::path& dir) override;

  Result<SpawnedChild> spawn(const std::filesystem::path& program,
                             const std::vector<std::string>& args) override;
  std::uint32_t current_process_id() override;

  void set_system_required(bool required) override;
  WindowsVersion windows_version() override;

 private:
  PlatformOptions options_;
};

}  // namespace tamsell::platform::win
