#include "host_bridge.h"

#include <QCoreApplication>
#include <QWebEnginePage>
#include <nlohmann/json.hpp>

#include "app_scheme.h"
#include "core/host.h"

namespace tamsell::shell {

namespace {

QString answer(bool ok, const nlohmann::json& value) {
  const nlohmann::json reply{{"ok", ok}, {"value", value}};
  // Replace rather than throw on text that is not UTF-8 (an OS message in another encoding).
  return QString::fromStdString(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

HostBridge::HostBridge(QObject* parent) : QObject(parent) {}

bool HostBridge::page_is_app() const { return page_ && is_app_origin(page_->url()); }

QString HostBridge::invoke(const QString& name, const QString& args_json) {
  const std::string command = name.toStdString();
  try {
    // The channel's transport is offered to whatever document the view shows; host commands
    // belong to the app's own page only.
    if (!page_is_app()) return answer(false, "command " + command + " refused outside the app's own page");
    if (host_ == nullptr) return answer(false, "command " + command + " failed: the host is not running");
    const auto args = nlohmann::json::parse(args_json.toStdString(), nullptr, false);
    if (args.is_discarded()) return answer(false, "arguments of command " + command + " are not JSON");
    auto result = host_->dispatch(command, args);
    if (!result) return answer(false, "command " + command + " not found");
    return answer(result->ok, result->value);
  } catch (const std::exception& error) {
    return answer(false, "command " + command + " failed: " + error.what());
  } catch (...) {
    return answer(false, "command " + command + " failed");
  }
}

void HostBridge::invokeUpdate(int call_id, const QString& name, const QString& args_json) {
  const std::string operation = name.toStdString();
  // Answers may come from a worker thread; the signal goes out on the GUI thread, and not at
  // all once the bridge is gone.
  QPointer<HostBridge> self(this);
  const auto reply = [self, call_id](const QString& text) {
    QMetaObject::invokeMethod(
        qApp,
        [self, call_id, text] {
          if (self && self->page_is_app()) emit self->updateAnswered(call_id, text);
        },
        Qt::QueuedConnection);
  };
  try {
    if (!page_is_app())
      return reply(answer(false, "update " + operation + " refused outside the app's own page"));
    if (host_ == nullptr)
      return reply(answer(false, "update " + operation + " failed: the host is not running"));
    const auto args = nlohmann::json::parse(args_json.toStdString(), nullptr, false);
    if (args.is_discarded())
      return reply(answer(false, "arguments of update " + operation + " are not JSON"));
    const bool known = host_->update_operation(
        operation, args, [reply](const CommandAnswer& result) { reply(answer(result.ok, result.value)); });
    if (!known) reply(answer(false, "update operation " + operation + " not found"));
  } catch (const std::exception& error) {
    reply(answer(false, "update " + operation + " failed: " + error.what()));
  } catch (...) {
    reply(answer(false, "update " + operation + " failed"));
  }
}

void HostBridge::send_events(const QString& batch) {
  if (page_is_app()) emit hostEvents(batch);
}

}  // namespace tamsell::shell
