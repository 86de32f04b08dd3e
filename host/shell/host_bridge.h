#pragma once
// The C++ end of window.tamsellHost, published to the page over QWebChannel as
// "tamsellBridge". invoke() answers each host command; hostEvents carries event batches.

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

  // Answers {"ok": true, "value": result} or {"ok": false, "value": failure text} as JSON
  // text. Never throws: this is the one boundary between the page and the host.
  Q_INVOKABLE QString invoke(const QString& name, const QString& args_json);

  // One update operation ("check", "download", "install", "release"): answered later through
  // updateAnswered with the same call id, as the same {"ok", "value"} JSON text. Like the
  // host commands, only for the app's own page.
  Q_INVOKABLE void invokeUpdate(int call_id, const QString& name, const QString& args_json);

  // Called by the event queue on the GUI thread.
  void send_events(const QString& batch);

 signals:
  // A JSON array of [event, payload] pairs, in the order the host emitted them.
  void hostEvents(const QString& batch);
  // The answer of invokeUpdate's call `call_id`; always emitted on the GUI thread.
  void updateAnswered(int call_id, const QString& answer);

 private:
  bool page_is_app() const;

  Host* host_ = nullptr;
  QPointer<QWebEnginePage> page_;
};

}  // namespace tamsell::shell
