#pragma once
// The tray icon in the notification area: the core's drawn image, the tooltip, the
// two-entry menu that opens when a mouse button is released over the icon, and the balloon
// (the system notification) shown from it, whose click is reported. The icon is added
// again when Explorer restarts: a new taskbar knows no icons, and without ours a hidden window
// could only come back by starting the program again.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamsell::shell::webview2 {

// The notification area as the tray sees it: Shell_NotifyIconW, or a stand-in in tests.
class NotifyArea {
 public:
  virtual ~NotifyArea() = default;
  virtual bool notify(DWORD action, NOTIFYICONDATAW& data) = 0;
};

// The system's own notification area.
NotifyArea& system_notify_area();

class Tray {
 public:
  // Notifications arrive at `owner` as `message` (hand them to on_notification). Menu entries
  // call `on_menu` with their id ("show", "exit").
  Tray(HWND owner, UINT message, std::function<void(std::string_view)> on_menu,
       NotifyArea& area = system_notify_area());
  // A click on the balloon shown last calls `on_clicked`.
  void on_balloon_clicked(std::function<void()> on_clicked) { on_balloon_clicked_ = std::move(on_clicked); }
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Draws the icon and adds it; answers the error of the step that failed.
  std::optional<std::string> add();
  void on_notification(LPARAM lparam);
  // Shows a balloon from the icon with these UTF-8 texts, shortened to what the system takes.
  // False before add() or when the notification area refuses it.
  bool show_balloon(std::string_view title, std::string_view body);
  // The taskbar was created anew (Explorer restarted): the icon, once added, is added again.
  // Answers the error when the new taskbar refuses it.
  std::optional<std::string> on_taskbar_created();

 private:
  void open_menu();
  NOTIFYICONDATAW icon_data() const;

  HWND owner_;
  UINT message_;
  std::function<void(std::string_view)> on_menu_;
  std::function<void()> on_balloon_clicked_;
  NotifyArea& area_;
  HICON icon_ = nullptr;
  bool added_ = false;
};

// The 32 × 32 RGBA image as a Windows icon (premultiplication is not needed: Windows takes
// straight alpha for 32-bit icons). nullptr on failure.
HICON icon_from_rgba(const std::uint8_t* rgba, int side);

// `utf8` as UTF-16 in a buffer of `capacity` units with its terminating NUL: a text that does
// not fit is cut at a whole character and ends with "…".
std::wstring fit_text(std::string_view utf8, std::size_t capacity);

// The message a new taskbar broadcasts to every top-level window ("TaskbarCreated").
UINT taskbar_created_message();

}  // namespace tamsell::shell::webview2
