#include "host_bridge.h"

#include <QPromise>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <utility>

#include "app_scheme.h"
#include "common/bridge_protocol.h"

namespace tamsell::shell {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A future the answer settles once, from whichever thread answers; the callback may be copied
// (std::function), the promise may not, so the copies share it.
std::pair<QFuture<QString>, std::function<void(std::string)>> pending_answer() {
  auto promise = std::make_shared<QPromise<QString>>();
  promise->start();
  QFuture<QString> future = promise->future();
  return {future, [promise](const std::string& answer) {
            promise->addResult(text(answer));
            promise->finish();
          }};
}

}  // namespace

HostBridge::HostBridge(QObject* parent) : QObject(parent) {}

bool HostBridge::page_is_app() const { return page_ && is_app_origin(page_->url()); }

QFuture<QString> HostBridge::invoke(const QString& name, const QString& args_json) {
  // The channel's transport is offered to whatever document the view shows; host commands
  // belong to the app's own page only.
  const std::string command = name.toStdString();
  if (!page_is_app()) return QtFuture::makeReadyFuture(text(refuse_command(command)));
  auto [future, reply] = pending_answer();
  answer_command(host_, command, args_json.toStdString(), reply);
  return future;
}

QFuture<QString> HostBridge::invokeUpdate(const QString& name, const QString& args_json) {
  const std::string operation = name.toStdString();
  if (!page_is_app()) return QtFuture::makeReadyFuture(text(refuse_update(operation)));
  auto [future, reply] = pending_answer();
  answer_update(host_, operation, args_json.toStdString(), reply);
  return future;
}

void HostBridge::send_events(const QString& batch) {
  if (page_is_app()) emit hostEvents(batch);
}

}  // namespace tamsell::shell
