#pragma once
// The first thing either shell does: run as the one copy on the user's data, or ask the copy
// already running to show its window and end.

#include <memory>
#include <optional>

#include "platform/instance_platform.h"

namespace tamsell::platform {
class Platform;
}

namespace tamsell::shell {

struct InstanceStart {
  // Set when this start ends here: 0 after the running copy showed itself, 1 when it never
  // answered.
  std::optional<int> exit_status;
  // The claim this copy holds while it runs (empty when none could be made; the copy runs
  // all the same). The shell serves its endpoint.
  std::unique_ptr<platform::InstanceClaim> claim;
};

// Reads nothing of the user's data but the folder's name; problems go to standard error.
InstanceStart start_instance(platform::Platform& platform);

}  // namespace tamsell::shell
