#pragma once
// Host events on their way to the page. Any thread may post; the GUI thread sends what has
// gathered as one batch per turn of its event loop. The capture reader thread thus never
// waits for the GUI thread, and a burst of audio frames costs the GUI thread one message
// instead of one per frame. Order of posting is order of delivery.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace tamsell::shell {

class EventQueue : public QObject {
  Q_OBJECT
 public:
  // `send` gets a JSON array of [event, payload] pairs; called on the GUI thread only.
  explicit EventQueue(std::function<void(const QString&)> send, QObject* parent = nullptr);

  // Any thread. `payload_json` is the payload already written as JSON. False once closed.
  bool post(std::string_view event, std::string payload_json);
  // GUI thread: sends everything queued now, without waiting for the next turn.
  void flush_now();
  // No event is accepted or sent any more (the program is ending).
  void close();

  // A JSON array of byte values, written by the posting thread so the GUI thread does not.
  static std::string bytes_as_json(std::span<const std::uint8_t> bytes);

 private:
  void flush_turn();
  void send_batch(std::size_t max_events);

  std::function<void(const QString&)> send_;
  std::mutex mutex_;
  std::deque<std::string> pending_;  // each a JSON [event, payload] pair
  bool flush_scheduled_ = false;
  bool closed_ = false;
};

}  // namespace tamsell::shell
