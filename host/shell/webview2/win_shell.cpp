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

bool WinShell::emit_exit_requested() {
  // Behind any audio frames still queued, and sent at once: the tray click is the whole turn.
  if (!events_.post("exit-requested", "null")) return false;
  events_.flush_now();
  return true;
}

bool WinShell::emit_audio_frame(std::vector<std::uint8_t> pcm) {
  return events_.post("system-audio-frame", EventBatcher::bytes_as_json(pcm));
}

void WinShell::exit_application(int code) {
  events_.close();
  PostQuitMessage(code);
}

}  // namespace tamsell::shell::webview2
