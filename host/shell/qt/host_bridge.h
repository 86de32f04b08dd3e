#pragma once
// The Qt carrier of the page <-> host bridge, published to the page over QWebChannel as
// "tamsellBridge" (its page side: qt-transport.js). It carries the envelopes of
// common/bridge_protocol.h both ways as text: the page posts calls, and answers and event
// batches come back through the `message` signal, always on the GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWebEnginePage;

namespace tamsell::shell {

class PageBridge;

class HostBridge : public QObject {
  Q_OBJECT
 public:
  using PostToGui = std::function<void(std::function<void()>)>;

  explicit HostBridge(QObject* parent = nullptr);

  // Calls from `page` go to `bridge`; answers from worker threads come back through
  // `post_to_gui`.
  void attach(QWebEnginePage* page, const PageBridge* bridge, PostToGui post_to_gui);
  // The program is ending: calls get no answer and the page no events.
  void detach() { bridge_ = nullptr; }

  // One call envelope from the page.
  Q_INVOKABLE void post(const QString& message);

  // Called by the event queue on the GUI thread.
  void send_events(const QString& batch);

 signals:
  // One answer or event envelope for the page.
  void message(const QString& envelope);

 private:
  QString page_url() const;

  QPointer<QWebEnginePage> page_;
  const PageBridge* bridge_ = nullptr;
  PostToGui post_to_gui_;
};

}  // namespace tamsell::shell
