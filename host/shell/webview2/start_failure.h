#pragma once
// A start-up failure as the Windows user meets it: a GUI program has no standard error, so the
// reason goes to the log in the data folder and a message box says where.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tamsell::shell::webview2 {

// The box's text: the reasons are developers' words, so the box names the log that holds them.
std::wstring start_failure_text(const std::optional<std::filesystem::path>& log_file);

}  // namespace tamsell::shell::webview2
