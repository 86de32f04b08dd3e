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

QtShell::QtShell(std::function<void(const QString&)> send_events) : queue_(std::move(send_events)) {}

void QtShell::add_window(std::string label, QWidget* widget) {
  windows_[std::move(label)] = std::make_unique<WidgetWindow>(widget);
}

ShellWindow* QtShell::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->exists()) return nullptr;
  return found->second.get();
}

bool QtShell::emit_exit_requested() {
  // Behind any audio frames still queued, and sent at once: the tray click is the whole turn.
  if (!queue_.post("exit-requested", "null")) return false;
  queue_.flush_now();
  return true;
}

bool QtShell::emit_audio_frame(std::vector<std::uint8_t> pcm) {
  return queue_.post("system-audio-frame", EventQueue::bytes_as_json(pcm));
}

void QtShell::exit_application(int code) { QCoreApplication::exit(code); }

}  // namespace tamsell::shell
