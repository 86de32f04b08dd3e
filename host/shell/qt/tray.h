#pragma once
// The tray icon: the core's drawn image, the two-entry menu and the tooltip.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QObject;

namespace tamsell::shell {

// Creates the tray icon, owned by `owner` until the process ends. Menu entries call
// `on_menu` with their id ("show", "exit"). Answers the error of the step that failed.
std::optional<std::string> setup_tray(QObject* owner, const std::function<void(std::string_view)>& on_menu);

}  // namespace tamsell::shell
