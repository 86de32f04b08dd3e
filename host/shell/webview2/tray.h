#pragma once
// The tray icon in the notification area: the core's drawn image, the tooltip, and the
// two-entry menu that opens when a mouse button is released over the icon.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamsell::shell::webview2 {

class Tray {
 public:
  // Notifications arrive at `owner` as `message` (hand them to on_notification). Menu entries
  // call `on_menu` with their id ("show", "exit").
  Tray(HWND owner, UINT message, std::function<void(std::string_view)> on_menu);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Draws the icon and adds it; answers the error of the step that failed.
  std::optional<std::string> add();
  void on_notification(LPARAM lparam);

 private:
  void open_menu();

  HWND owner_;
  UINT message_;
  std::function<void(std::string_view)> on_menu_;
  HICON icon_ = nullptr;
  bool added_ = false;
};

// The 32 × 32 RGBA image as a Windows icon (premultiplication is not needed: Windows takes
// straight alpha for 32-bit icons). nullptr on failure.
HICON icon_from_rgba(const std::uint8_t* rgba, int side);

}  // namespace tamsell::shell::webview2
