#include "instance_start.h"

#include <iostream>
#include <thread>

#include "core/single_instance.h"
#include "platform/platform.h"

namespace tamsell::shell {

InstanceStart start_instance(platform::Platform& platform) {
  InstanceStart start;
  auto data_dir = platform.app_data_dir();
  if (!data_dir) {
    std::cerr << "tamsell: cannot tell whether Tamsell already runs: " << data_dir.error().message
              << std::endl;
    return start;
  }
  auto claim = platform::make_instance_claim(data_dir.value(), instance_key(data_dir.value()));
  if (!claim) {
    std::cerr << "tamsell: cannot tell whether Tamsell already runs: " << claim.error().message << std::endl;
    return start;
  }
  const StartDecision decision =
      decide_start(*claim.value(), InstancePatience{},
                   [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  if (!decision.note.empty()) std::cerr << "tamsell: " << decision.note << std::endl;
  switch (decision.role) {
    case StartDecision::Role::run:
      start.claim = std::move(claim).value();
      break;
    case StartDecision::Role::run_unclaimed:
      break;
    case StartDecision::Role::handed_over:
      start.exit_status = 0;
      break;
    case StartDecision::Role::unanswered:
      start.exit_status = 1;
      break;
  }
  return start;
}

}  // namespace tamsell::shell
