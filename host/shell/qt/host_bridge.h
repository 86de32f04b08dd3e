#pragma once
// The C++ end of window.tamsellHost on Qt, published to the page over QWebChannel as
// "tamsellBridge" (its page side: qt-transport.js). The channel hands each answer to the page
// once the returned future has its result; hostEvents carries event batches.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebEnginePage;

namespace tamsell {
class Host;
}

namespace tamsell::shell {

class HostBridge : public QObject {
  Q_OBJECT
 public:
  explicit HostBridge(QObject* parent = nullptr);

  void set_host(Host* host) { host_ = host; }
  // Commands are answered and events sent only while this page shows the app's own origin.
  void set_page(QWebEnginePage* page) { page_ = page; }

  // One host command: {"ok": true, "value": result} or {"ok": false, "value": failure text}
  // as JSON text (common/bridge_protocol.h). The sound helper's commands answer later, from
  // the host's worker; the others before this returns.
  Q_INVOKABLE QFuture<QString> invoke(const QString& name, const QString& args_json);

  // One update operation ("check", "download", "install", "release"), answered the same way;
  // check and download answer later, from a worker thread.
  Q_INVOKABLE QFuture<QString> invokeUpdate(const QString& name, const QString& args_json);

  // Called by the event queue on the GUI thread.
  void send_events(const QString& batch);

 signals:
  // A JSON array of [event, payload] pairs, in the order the host emitted them.
  void hostEvents(const QString& batch);

 private:
  bool page_is_app() const;

  Host* host_ = nullptr;
  QPointer<QWebEnginePage> page_;
};

}  // namespace tamsell::shell
