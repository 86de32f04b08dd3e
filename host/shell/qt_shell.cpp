#include "qt_shell.h"

#include <QCoreApplication>

namespace tamsell::shell {

bool WidgetWindow::show() {
  if (!widget_) return false;
  widget_->show();
  return true;
}

bool WidgetWindow::focus() {
  if (!widget_ || !widget_->isVisible()) return false;
  widget_->raise();
  widget_->activateWindow();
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

void QtShell::exit_application(int code) { QCoreApplication::exit(code); }

void QtShell::post_to_gui(std::function<void()> task) {
  QMetaObject::invokeMethod(&turns_, std::move(task), Qt::QueuedConnection);
}

}  // namespace tamsell::shell
