#include "win_shell.h"

namespace tamsell::shell::webview2 {

bool HwndWindow::show() {
  if (!IsWindow(hwnd_)) return false;
  ShowWindow(hwnd_, SW_SHOW);
  return true;
}

bool HwndWindow::focus() {
  if (!IsWindow(hwnd_) || !IsWindowVisible(hwnd_)) return false;
  const bool ok = SetForegroundWindow(hwnd_) != FALSE;
  // Keyboard input goes to the page, not to the frame around it.
  if (focus_content_) focus_content_();
  return ok;
}

bool HwndWindow::hide() {
  if (!IsWindow(hwnd_)) return false;
  // A hidden window also leaves the taskbar.
  ShowWindow(hwnd_, SW_HIDE);
  return true;
}

ShellWindow* WinShell::find_window(std::string_view label) { return label == "main" ? main_.get() : nullptr; }

bool WinShell::emit_exit_requested() { return post_exit_requested(events_); }

bool WinShell::emit_audio_frame(std::vector<std::uint8_t> pcm) { return post_audio_frame(events_, pcm); }

bool WinShell::show_notification(const std::string& title, const std::string& body) {
  return notifier_ && notifier_(title, body);
}

bool WinShell::emit_notification_clicked(const std::string& tag) {
  return post_notification_clicked(events_, tag);
}

bool WinShell::emit_shortcut(std::string payload_json) {
  return post_shortcut(events_, std::move(payload_json));
}

void WinShell::post_to_gui(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  schedule_();
}

void WinShell::run_turn() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
  events_.flush_turn();
}

void WinShell::exit_application(int code) {
  events_.close();
  PostQuitMessage(code);
}

}  // namespace tamsell::shell::webview2
