#pragma once
// The tray icon: the core's drawn image, the two-entry menu, the tooltip, and the messages
// (system notifications) shown from it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QObject;
class QSystemTrayIcon;

namespace tamsell::shell {

struct TrayHandlers {
  // A menu entry was picked: "show" or "exit".
  std::function<void(std::string_view)> on_menu;
  // The message shown last was clicked.
  std::function<void()> on_message_clicked;
};

// Creates the tray icon, owned by `owner` until the process ends, and hands it to `created`
// (messages are shown through it). Answers the error of the step that failed.
std::optional<std::string> setup_tray(QObject* owner, const TrayHandlers& handlers,
                                      const std::function<void(QSystemTrayIcon*)>& created);

}  // namespace tamsell::shell
