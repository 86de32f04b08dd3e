#include "event_queue.h"

#include <QMetaObject>

namespace tamsell::shell {

EventQueue::EventQueue(std::function<void(const QString&)> send, QObject* parent)
    : QObject(parent),
      batcher_([send = std::move(send)](const std::string& batch) { send(QString::fromStdString(batch)); },
               // A queued call runs on this object's (the GUI) thread at the next turn.
               [this] {
                 QMetaObject::invokeMethod(
                     this, [this] { batcher_.flush_turn(); }, Qt::QueuedConnection);
               }) {}

}  // namespace tamsell::shell
