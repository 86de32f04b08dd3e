#pragma once
// tamsell::Shell over Win32 and WebView2: the main window by label, host events through the
// event batcher, notifications through the tray, the end of the event loop.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/event_batcher.h"
#include "core/shell_interface.h"

namespace tamsell::shell::webview2 {

class HwndWindow final : public ShellWindow {
 public:
  HwndWindow(HWND hwnd, std::function<void()> focus_content)
      : hwnd_(hwnd), focus_content_(std::move(focus_content)) {}
  bool show() override;
  bool focus() override;
  bool hide() override;

 private:
  HWND hwnd_;
  std::function<void()> focus_content_;
};

class WinShell final : public Shell {
 public:
  // `send` hands a batch to the page (GUI thread); `schedule` asks the GUI thread for a turn
  // (any thread), which then calls run_turn().
  WinShell(std::function<void(std::string)> send, std::function<void()> schedule)
      : events_(std::move(send), schedule), schedule_(std::move(schedule)) {}

  void set_main_window(HWND hwnd, std::function<void()> focus_content) {
    main_ = std::make_unique<HwndWindow>(hwnd, std::move(focus_content));
  }
  EventBatcher& events() { return events_; }
  // What shows a notification (the tray's balloon); without one none can be shown.
  void set_notifier(std::function<bool(const std::string&, const std::string&)> notifier) {
    notifier_ = std::move(notifier);
  }
  // GUI thread, at each turn asked for: the tasks posted so far, then one turn of events.
  void run_turn();

  ShellWindow* find_window(std::string_view label) override;
  bool emit_exit_requested() override;
  bool emit_audio_frame(std::vector<std::uint8_t> pcm) override;
  bool show_notification(const std::string& title, const std::string& body) override;
  bool emit_notification_clicked(const std::string& tag) override;
  bool emit_shortcut(std::string payload_json) override;
  void exit_application(int code) override;
  void post_to_gui(std::function<void()> task) override;

 private:
  EventBatcher events_;
  std::function<void()> schedule_;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  std::unique_ptr<HwndWindow> main_;
  std::function<bool(const std::string&, const std::string&)> notifier_;
};

}  // namespace tamsell::shell::webview2
