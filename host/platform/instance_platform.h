#pragma once
// One running copy of the program per data folder: the claim that the running copy holds (a
// lock file in the data folder itself, which only the user can create, so that no other user
// can take or block it), and the way a later start asks it to show its window. Two copies on
// the same data would refresh the saved sign-in with their own tokens, and the service then
// revokes both.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tamsell::platform {

// The running copy's answer to a new start.
enum class InstanceReply : std::uint8_t {
  shown,    // its window is shown and focused; the new start ends
  exiting,  // it is ending (finish_exit, an update): the new start waits and takes over
};

// POSIX: what a new start writes to the running copy's socket, and the lines it answers.
inline constexpr std::string_view kShowRequestLine = "show\n";
inline constexpr std::string_view kShownLine = "shown\n";
inline constexpr std::string_view kExitingLine = "exiting\n";

class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
  // Takes the claim when no running copy holds it: true then, held until this object is
  // destroyed or the process ends in any way (a killed copy leaves nothing that blocks).
  // False while another copy holds it. Children started later never inherit it.
  virtual Result<bool> try_take() = 0;
  // Asks the copy holding the claim to show its window and waits at most `limit` for the
  // answer. An error when it cannot be reached (not listening yet, or already gone) or does
  // not answer in time.
  virtual Result<InstanceReply> ask_to_show(std::chrono::milliseconds limit) = 0;
  // Where the holder listens for new starts: the socket path on POSIX (known once try_take
  // succeeded, empty when no socket folder could be had; the shell serves it, removing a file
  // left there by a killed copy first), the message window's name on Windows.
  virtual std::string endpoint() const = 0;
};

struct InstanceOptions {
  // POSIX only: replaces the folder of the socket ($XDG_RUNTIME_DIR when private, else
  // <fallback_base>/tamsell-<uid> when it is the user's own private folder, else a new private
  // folder beside it).
  std::optional<std::filesystem::path> runtime_dir;
  std::optional<std::filesystem::path> fallback_base;  // "/tmp" unless a test names another
};

// The claim of the data folder `data_dir` (created when missing). `key` names that folder in
// the socket or window name (core/single_instance.h makes it).
Result<std::unique_ptr<InstanceClaim>> make_instance_claim(const std::filesystem::path& data_dir,
                                                           std::string_view key,
                                                           InstanceOptions options = {});

}  // namespace tamsell::platform
