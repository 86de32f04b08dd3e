#pragma once
// Pieces of the POSIX platform, each in its own file; platform_posix.cpp puts them together.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tamsell::platform::posix {

// The OS text for an errno value, e.g. "Permission denied (os error 13)".
Error os_error(int code);
inline Error last_os_error() { return os_error(errno); }

// The current user's home folder ($HOME, else the password database).
Result<std::filesystem::path> home_dir();
// $NAME when it is set to an absolute path, else home/fallback (the XDG rule).
Result<std::filesystem::path> xdg_dir(const char* name, const char* fallback);

// AES-256-GCM sealing of small secrets under a per-user key (protection_posix.cpp).
class Sealer {
 public:
  Sealer(std::filesystem::path key_dir, bool desktop_keyring);
  Result<Bytes> seal(std::span<const std::uint8_t> plain);
  Result<Bytes> open(std::span<const std::uint8_t> sealed);

 private:
  std::filesystem::path key_dir_;
  bool desktop_keyring_;
};

// Where the per-user key lives (key_store_posix.cpp).
enum class KeySource : std::uint8_t { secret_service = 1, key_file = 2 };
inline constexpr std::size_t kKeyBytes = 32;
using Key = std::vector<std::uint8_t>;

// The key of the Secret Service, created there when absent and `create` is set. Error when no
// service answers within a short time (or none is reachable); never hangs.
Result<Key> secret_service_key(bool create);
// The key in <key_dir>/session.key (0600 in a 0700 folder), created when absent and `create`.
Result<Key> key_file_key(const std::filesystem::path& key_dir, bool create);

// Child processes with pipes (process_posix.cpp).
Result<SpawnedChild> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& args);

// Holds a systemd-logind "sleep:idle" inhibitor while required (keep_awake_posix.cpp).
class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;
  void set_required(bool required);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tamsell::platform::posix
