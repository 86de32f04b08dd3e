#include "stream_slots.h"

namespace tamsell::server {

namespace {
using Counts = std::unordered_map<std::string, int>;

int held(const Counts& counts, const std::string& key) {
  const auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

void give_back(Counts& counts, const std::string& key) {
  const auto found = counts.find(key);
  if (found != counts.end() && --found->second <= 0) counts.erase(found);
}
}  // namespace

StreamSlots::StreamSlots(int per_sign_in, int per_user, int total) : state_(std::make_shared<State>()) {
  state_->per_sign_in = per_sign_in;
  state_->per_user = per_user;
  state_->total = total;
}

void StreamSlots::set_total(int total) {
  std::lock_guard lock(state_->mutex);
  state_->total = total;
}

StreamSlots::Taken StreamSlots::take(const std::string& user_id, const std::string& sign_in) {
  {
    std::lock_guard lock(state_->mutex);
    if (held(state_->per_sign_in_in_use, sign_in) >= state_->per_sign_in) return {nullptr, Refusal::sign_in};
    if (held(state_->per_user_in_use, user_id) >= state_->per_user) return {nullptr, Refusal::user};
    if (state_->in_use >= state_->total) return {nullptr, Refusal::total};
    ++state_->per_sign_in_in_use[sign_in];
    ++state_->per_user_in_use[user_id];
    ++state_->in_use;
  }
  // The slot is the state itself, with a deleter that gives the places back.
  auto release = [state = state_, user_id, sign_in](const void*) {
    std::lock_guard lock(state->mutex);
    give_back(state->per_sign_in_in_use, sign_in);
    give_back(state->per_user_in_use, user_id);
    --state->in_use;
  };
  return {std::shared_ptr<const void>(state_.get(), std::move(release)), Refusal::none};
}

}  // namespace tamsell::server
