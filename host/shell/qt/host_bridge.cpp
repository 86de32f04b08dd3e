#include "host_bridge.h"

#include <QThread>
#include <QWebEnginePage>

#include <utility>

#include "common/bridge_protocol.h"

namespace tamsell::shell {

HostBridge::HostBridge(QObject* parent) : QObject(parent) {}

void HostBridge::attach(QWebEnginePage* page, const PageBridge* bridge, PostToGui post_to_gui) {
  page_ = page;
  bridge_ = bridge;
  post_to_gui_ = std::move(post_to_gui);
}

QString HostBridge::page_url() const { return page_ ? page_->url().toString(QUrl::FullyEncoded) : QString(); }

void HostBridge::post(const QString& message) {
  if (bridge_ == nullptr) return;
  // The channel's transport is offered to whatever document the view shows; the bridge answers
  // the app's own page only, so it is told which page sent the call.
  bridge_->receive(message.toStdString(), page_url().toStdString(), [this](const std::string& answer) {
    auto deliver = [this, answer = QString::fromStdString(answer)] { emit this->message(answer); };
    // Most answers come before receive returns; those of a worker wait for the GUI thread.
    if (QThread::currentThread() == thread())
      deliver();
    else
      post_to_gui_(std::move(deliver));
  });
}

void HostBridge::send_events(const QString& batch) {
  if (bridge_ == nullptr) return;
  if (auto envelope = bridge_->events_message(batch.toStdString(), page_url().toStdString()))
    emit message(QString::fromStdString(*envelope));
}

}  // namespace tamsell::shell
