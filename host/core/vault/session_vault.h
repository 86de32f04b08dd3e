#pragma once
// Keeps the signed-in user's refresh token in one protected file, session.dpapi, in the
// application-data folder. The file is the whole state: nothing is cached in memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tamsell {

inline constexpr std::size_t kMaxSessionTokenBytes = 4096;

class SessionVault {
 public:
  explicit SessionVault(platform::Platform& platform) : platform_(platform) {}

  // Protects and stores the token (1..4096 UTF-8 bytes), replacing any saved one in one rename.
  platform::Result<void> save(std::string_view token);
  // The saved token, or nullopt when nothing is saved. Never changes the file.
  platform::Result<std::optional<std::string>> load();
  // Deletes the saved token; nothing saved counts as success.
  platform::Result<void> clear();

  platform::Result<std::filesystem::path> session_file_path();

 private:
  platform::Platform& platform_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tamsell
