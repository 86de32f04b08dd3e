#pragma once
// One running copy of the program per user and data folder: the claim that the running copy
// holds, and the way a later start asks it to show its window. Two copies on the same data
// would refresh the saved sign-in with their own tokens, and the service then revokes both.

#include <chrono>
#include <cstdint>
#include <memory>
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
  // Where the holder listens for new starts: the socket path on POSIX (the shell serves it
  // after try_take succeeded; a file left there by a killed copy is removed first), the
  // message window's name on Windows.
  virtual std::string endpoint() const = 0;
};

struct InstanceOptions {
  // POSIX only: replaces the folder of the lock and the socket ($XDG_RUNTIME_DIR, else a 0700
  // folder of the user's own under /tmp).
  std::optional<std::filesystem::path> runtime_dir;
};

// `key` names the user's data folder (core/single_instance.h makes it); copies with different
// keys never meet.
Result<std::unique_ptr<InstanceClaim>> make_instance_claim(std::string_view key,
                                                           InstanceOptions options = {});

}  // namespace tamsell::platform
