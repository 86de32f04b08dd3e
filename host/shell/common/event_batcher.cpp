#include "event_batcher.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/system_audio/capture_reader.h"

namespace tamsell::shell {

EventBatcher::EventBatcher(std::function<void(std::string)> send, std::function<void()> schedule)
    : send_(std::move(send)), schedule_(std::move(schedule)) {}

bool EventBatcher::post(std::string_view event, std::string payload_json, std::size_t audio_frames) {
  std::string entry = "[" + nlohmann::json(std::string(event)).dump() + "," + std::move(payload_json) + "]";
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    make_room_for_audio(audio_frames);
    queued_audio_frames_ += audio_frames;
    pending_.push_back(Entry{std::move(entry), audio_frames});
    if (!flush_scheduled_) flush_scheduled_ = schedule = true;
  }
  if (schedule) schedule_();
  return true;
}

void EventBatcher::make_room_for_audio(std::size_t incoming) {
  if (incoming == 0) return;
  auto next = pending_.begin();
  while (queued_audio_frames_ + incoming > kMaxQueuedAudioFrames) {
    next = std::find_if(next, pending_.end(), [](const Entry& entry) { return entry.audio_frames > 0; });
    if (next == pending_.end()) return;
    queued_audio_frames_ -= next->audio_frames;
    dropped_audio_frames_ += next->audio_frames;
    next = pending_.erase(next);
  }
}

std::size_t EventBatcher::queued_audio_frames() {
  std::lock_guard lock(mutex_);
  return queued_audio_frames_;
}

std::size_t EventBatcher::dropped_audio_frames() {
  std::lock_guard lock(mutex_);
  return dropped_audio_frames_;
}

void EventBatcher::flush_now() { send_batch(SIZE_MAX); }

void EventBatcher::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
  queued_audio_frames_ = 0;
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
      batch += pending_.front().json;
      queued_audio_frames_ -= pending_.front().audio_frames;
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

bool post_notification_clicked(EventBatcher& events, const std::string& tag) {
  if (!events.post("notification-clicked", nlohmann::json{{"tag", tag}}.dump())) return false;
  events.flush_now();
  return true;
}

bool post_shortcut(EventBatcher& events, std::string payload_json) {
  return events.post("shortcut", std::move(payload_json));
}

bool post_audio_frame(EventBatcher& events, std::span<const std::uint8_t> pcm) {
  return events.post("system-audio-frame", EventBatcher::bytes_as_json(pcm), pcm.size() / kPcmFrameBytes);
}

}  // namespace tamsell::shell
