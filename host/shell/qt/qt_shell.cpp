#include "qt_shell.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace tamsell::shell {
namespace {

// How long a notification stays when the system leaves the time to the program.
constexpr int kNotificationShownMs = 10000;

// Without a window manager (X11 kiosk, test display) a window that is not on screen yet
// cannot take the focus, and one just shown again after hiding is mapped a moment later:
// activate it once more when it is exposed.
class ActivateWhenExposed : public QObject {
 public:
  explicit ActivateWhenExposed(QWidget* widget) : QObject(widget), widget_(widget) {
    widget->windowHandle()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && watched == widget_->windowHandle() &&
        widget_->windowHandle()->isExposed()) {
      QTimer::singleShot(0, widget_, [widget = widget_] { widget->activateWindow(); });
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* widget_;
};

}  // namespace

bool WidgetWindow::show() {
  if (!widget_) return false;
  widget_->show();
  return true;
}

bool WidgetWindow::focus() {
  if (!widget_ || !widget_->isVisible()) return false;
  widget_->raise();
  widget_->activateWindow();
  if (QWindow* handle = widget_->windowHandle(); handle && !handle->isExposed())
    new ActivateWhenExposed(widget_);
  return true;
}

bool WidgetWindow::hide() {
  if (!widget_) return false;
  widget_->hide();
  return true;
}

QtShell::QtShell(std::function<void(const QString&)> send_events)
    : events_(
          [send = std::move(send_events)](const std::string& batch) { send(QString::fromStdString(batch)); },
          // A queued call runs on the GUI thread at the next turn of its event loop.
          [this] {
            QMetaObject::invokeMethod(
                &turns_, [this] { events_.flush_turn(); }, Qt::QueuedConnection);
          }) {}

void QtShell::add_window(std::string label, QWidget* widget) {
  windows_[std::move(label)] = std::make_unique<WidgetWindow>(widget);
}

ShellWindow* QtShell::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->exists()) return nullptr;
  return found->second.get();
}

bool QtShell::emit_exit_requested() { return post_exit_requested(events_); }

bool QtShell::emit_audio_frame(std::vector<std::uint8_t> pcm) { return post_audio_frame(events_, pcm); }

bool QtShell::show_notification(const std::string& title, const std::string& body) {
  if (tray_.isNull()) return false;
  // Qt hands the message to the desktop's notification service where the tray is a
  // StatusNotifierItem, and draws its own balloon by an XEmbed tray.
  tray_->showMessage(QString::fromStdString(title), QString::fromStdString(body), tray_->icon(),
                     kNotificationShownMs);
  return true;
}

bool QtShell::emit_notification_clicked(const std::string& tag) {
  return post_notification_clicked(events_, tag);
}

bool QtShell::emit_shortcut(std::string payload_json) {
  return post_shortcut(events_, std::move(payload_json));
}

void QtShell::exit_application(int code) { QCoreApplication::exit(code); }

void QtShell::post_to_gui(std::function<void()> task) {
  QMetaObject::invokeMethod(&turns_, std::move(task), Qt::QueuedConnection);
}

}  // namespace tamsell::shell
