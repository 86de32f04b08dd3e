#include "event_batcher.h"

#include <nlohmann/json.hpp>

namespace tamsell::shell {

EventBatcher::EventBatcher(std::function<void(std::string)> send, std::function<void()> schedule)
    : send_(std::move(send)), schedule_(std::move(schedule)) {}

bool EventBatcher::post(std::string_view event, std::string payload_json) {
  std::string entry = "[" + nlohmann::json(std::string(event)).dump() + "," + std::move(payload_json) + "]";
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    pending_.push_back(std::move(entry));
    if (!flush_scheduled_) flush_scheduled_ = schedule = true;
  }
  if (schedule) schedule_();
  return true;
}

void EventBatcher::flush_now() { send_batch(SIZE_MAX); }

void EventBatcher::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

void EventBatcher::flush_turn() {
  send_batch(kMaxEventsPerTurn);
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    flush_scheduled_ = again = !pending_.empty() && !closed_;
  }
  if (again) schedule_();
}

void EventBatcher::send_batch(std::size_t max_events) {
  std::string batch = "[";
  {
    std::lock_guard lock(mutex_);
    if (closed_ || pending_.empty()) return;
    for (std::size_t n = 0; n < max_events && !pending_.empty(); ++n) {
      if (n > 0) batch += ',';
      batch += pending_.front();
      pending_.pop_front();
    }
  }
  batch += ']';
  send_(std::move(batch));
}

std::string EventBatcher::bytes_as_json(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    unsigned value = bytes[i];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
  }
  out += ']';
  return out;
}

bool post_exit_requested(EventBatcher& events) {
  if (!events.post("exit-requested", "null")) return false;
  events.flush_now();
  return true;
}

bool post_audio_frame(EventBatcher& events, std::span<const std::uint8_t> pcm) {
  return events.post("system-audio-frame", EventBatcher::bytes_as_json(pcm));
}

}  // namespace tamsell::shell
