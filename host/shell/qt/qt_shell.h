#pragma once
// tamsell::Shell over Qt: the windows by label, host events through the event batcher (one
// batch per turn of the Qt event loop), notifications as the tray icon's messages, exit.

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/event_batcher.h"
#include "core/shell_interface.h"

namespace tamsell::shell {

// A top-level widget as the core sees a window.
class WidgetWindow : public ShellWindow {
 public:
  explicit WidgetWindow(QWidget* widget) : widget_(widget) {}
  bool show() override;
  bool focus() override;
  bool hide() override;
  bool exists() const { return !widget_.isNull(); }

 private:
  QPointer<QWidget> widget_;
};

class QtShell : public Shell {
 public:
  // `send_events` sends the batches to the page (HostBridge::send_events); GUI thread.
  explicit QtShell(std::function<void(const QString&)> send_events);

  void add_window(std::string label, QWidget* widget);
  // The tray icon that shows the notifications; none until the tray is set up.
  void set_tray(QSystemTrayIcon* tray) { tray_ = tray; }
  // The program is ending: events are no longer accepted.
  void close_events() { events_.close(); }

  ShellWindow* find_window(std::string_view label) override;
  bool emit_exit_requested() override;
  bool emit_audio_frame(std::vector<std::uint8_t> pcm) override;
  bool show_notification(const std::string& title, const std::string& body) override;
  bool emit_notification_clicked(const std::string& tag) override;
  bool emit_shortcut(std::string payload_json) override;
  void exit_application(int code) override;
  void post_to_gui(std::function<void()> task) override;

 private:
  // Context of the queued turns: none runs once the shell is gone.
  QObject turns_;
  EventBatcher events_;
  std::map<std::string, std::unique_ptr<WidgetWindow>, std::less<>> windows_;
  QPointer<QSystemTrayIcon> tray_;
};

}  // namespace tamsell::shell
