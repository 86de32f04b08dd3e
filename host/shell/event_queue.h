#pragma once
// Host events on their way to the page, batched per turn of the Qt event loop (the batching
// itself is shell-neutral: common/event_batcher.h).

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/event_batcher.h"

namespace tamsell::shell {

class EventQueue : public QObject {
  Q_OBJECT
 public:
  // `send` gets a JSON array of [event, payload] pairs; called on the GUI thread only.
  explicit EventQueue(std::function<void(const QString&)> send, QObject* parent = nullptr);

  // Any thread. `payload_json` is the payload already written as JSON. False once closed.
  bool post(std::string_view event, std::string payload_json) {
    return batcher_.post(event, std::move(payload_json));
  }
  // GUI thread: sends everything queued now, without waiting for the next turn.
  void flush_now() { batcher_.flush_now(); }
  // No event is accepted or sent any more (the program is ending).
  void close() { batcher_.close(); }

  static std::string bytes_as_json(std::span<const std::uint8_t> bytes) {
    return EventBatcher::bytes_as_json(bytes);
  }

 private:
  EventBatcher batcher_;
};

}  // namespace tamsell::shell
