#include "download_slots.h"

namespace tamsell::server {

DownloadSlots::DownloadSlots(int per_source) : state_(std::make_shared<State>()) {
  state_->per_source = per_source;
}

std::shared_ptr<const void> DownloadSlots::take(const std::string& source) {
  {
    std::lock_guard lock(state_->mutex);
    int& count = state_->in_use[source];
    if (count >= state_->per_source) return nullptr;
    ++count;
  }
  // The slot is the state itself, with a deleter that gives the place back.
  return {state_.get(), [state = state_, source](const void*) {
            std::lock_guard lock(state->mutex);
            const auto found = state->in_use.find(source);
            if (found != state->in_use.end() && --found->second <= 0) state->in_use.erase(found);
          }};
}

}  // namespace tamsell::server
