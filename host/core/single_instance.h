#pragma once
// Whether this start runs the program or hands over to the copy already running on the same
// data. Decided before anything else happens: a start that hands over reads and writes
// nothing and opens no connection.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/instance_platform.h"

namespace tamsell {

// Names one user's data folder for the instance claim: 16 hex digits of a hash of the path
// (the path itself may be too long for a socket name and holds characters a mutex name
// cannot). Different folders, different keys: test homes and other users never meet.
std::string instance_key(const std::filesystem::path& data_dir);

struct InstancePatience {
  // How long a start waits for a copy that holds the claim but cannot answer yet (starting
  // up, or ending for an update) before it gives up.
  std::chrono::milliseconds total{10000};
  std::chrono::milliseconds ask_limit{2000};  // one request to the running copy
  std::chrono::milliseconds retry_pause{100};
};

struct StartDecision {
  enum class Role : std::uint8_t {
    run,            // this start took the claim and is the running copy
    run_unclaimed,  // no claim could be made: better a copy too many than no program
    handed_over,    // the running copy shows its window; end with status 0
    unanswered,     // a copy holds the claim and never answered; end with a failure
  };
  Role role;
  // For run_unclaimed and unanswered: why, for standard error.
  std::string note;
};

// `pause` sleeps between attempts (tests pass their own).
StartDecision decide_start(platform::InstanceClaim& claim, const InstancePatience& patience,
                           const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace tamsell
