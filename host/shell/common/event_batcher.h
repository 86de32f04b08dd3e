#pragma once
// Host events on their way to the page. Any thread may post; the shell's GUI thread sends what
// has gathered as one batch per turn of its event loop. The capture reader thread thus never
// waits for the GUI thread, and a burst of audio frames costs the GUI thread one message
// instead of one per frame. Order of posting is order of delivery.
//
// Audio is bounded: a sound helper that writes faster than real time (or a page that stops
// taking events) would otherwise grow the queue without end. Past two seconds of queued frames
// the oldest audio is dropped — sound that late is no longer live — and other events never.
// Two seconds rather than less: a burst of a second and a half (sound the helper gathered
// while the page was busy) still arrives whole.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace tamsell::shell {

class EventBatcher {
 public:
  // `send` gets a JSON array of [event, payload] pairs; called on the GUI thread only.
  // `schedule` is called (from any thread) when a turn should run flush_turn() on the GUI
  // thread; it is not called again until that turn has run.
  EventBatcher(std::function<void(std::string)> send, std::function<void()> schedule);

  // Any thread. `payload_json` is the payload already written as JSON; `audio_frames` is the
  // number of PCM frames it carries (0: not audio, never dropped). False once closed.
  bool post(std::string_view event, std::string payload_json, std::size_t audio_frames = 0);
  // GUI thread: one turn's worth of events (a backlog drains over several turns, so input
  // stays responsive in between); schedules the next turn while events remain.
  void flush_turn();
  // GUI thread: sends everything queued now, without waiting for the next turn.
  void flush_now();
  // No event is accepted or sent any more (the program is ending).
  void close();

  // A JSON array of byte values, written by the posting thread so the GUI thread does not.
  static std::string bytes_as_json(std::span<const std::uint8_t> bytes);

  // What waits now, and how many frames were dropped in all (any thread).
  std::size_t queued_audio_frames();
  std::size_t dropped_audio_frames();

  static constexpr std::size_t kMaxEventsPerTurn = 64;
  // Two seconds at 48 kHz (the helper's usual rate; 44.1 kHz gets a little more): about
  // 1.4 MB of queued JSON at most.
  static constexpr std::size_t kMaxQueuedAudioFrames = 96000;

 private:
  struct Entry {
    std::string json;  // a JSON [event, payload] pair
    std::size_t audio_frames;
  };

  void send_batch(std::size_t max_events);
  // Under the lock: drops the oldest audio until `incoming` more frames fit.
  void make_room_for_audio(std::size_t incoming);

  std::function<void(std::string)> send_;
  std::function<void()> schedule_;
  std::mutex mutex_;
  std::deque<Entry> pending_;
  std::size_t queued_audio_frames_ = 0;
  std::size_t dropped_audio_frames_ = 0;
  bool flush_scheduled_ = false;
  bool closed_ = false;
};

// The host's events as every shell sends them. "exit-requested" goes behind any audio
// frames still queued and is sent at once (GUI thread): the tray click is the whole turn.
bool post_exit_requested(EventBatcher& events);
// "notification-clicked" {"tag": tag}, sent at once like the exit request (GUI thread).
bool post_notification_clicked(EventBatcher& events, const std::string& tag);
// "shortcut": a global shortcut's JSON payload. Any thread.
bool post_shortcut(EventBatcher& events, std::string payload_json);
// "system-audio-frame": whole PCM frames as a JSON array of byte values. Any thread.
bool post_audio_frame(EventBatcher& events, std::span<const std::uint8_t> pcm);

}  // namespace tamsell::shell
