#pragma once
// What the host core asks of the window shell (Qt on Linux, WebView2 on Windows). The core
// never includes Qt; the shell implements these and hands them to tamsell::Host.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsell {

// One window of the shell. Every request may fail; callers ignore failures.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual bool show() = 0;
  virtual bool focus() = 0;
  virtual bool hide() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // The window with this label, or nullptr when it does not exist. GUI thread only.
  virtual ShellWindow* find_window(std::string_view label) = 0;

  // Host event "exit-requested" with payload null to every listener. False if it could not
  // be sent. GUI thread.
  virtual bool emit_exit_requested() = 0;

  // Host event "system-audio-frame": whole PCM frames (a multiple of 4 bytes, 4..8192), sent
  // as a JSON array of byte values. Called from the capture reader thread, never from the GUI
  // thread; must not block on the GUI thread. False once events can no longer be delivered.
  virtual bool emit_audio_frame(std::vector<std::uint8_t> pcm) = 0;

  // Shows a system notification (the tray icon's message) with these texts; the shell fits
  // them to what its system shows. False when it could not be shown (no tray). GUI thread.
  virtual bool show_notification(const std::string& title, const std::string& body) = 0;

  // Host event "notification-clicked" with payload {"tag": tag} to every listener. False if it
  // could not be sent. GUI thread.
  virtual bool emit_notification_clicked(const std::string& tag) = 0;
  // Host event "shortcut": a global shortcut's payload as JSON (core/shortcuts/shortcuts.h).
  // Called from the key watcher's thread; must not block on the GUI thread. False once events
  // can no longer be delivered.
  virtual bool emit_shortcut(std::string payload_json) = 0;

  // Ends the event loop; the process then ends with this code. GUI thread.
  virtual void exit_application(int code) = 0;

  // Runs `task` on the GUI thread at a later turn of its event loop. Any thread; a task posted
  // after the loop has ended may never run.
  virtual void post_to_gui(std::function<void()> task) = 0;
};

}  // namespace tamsell
