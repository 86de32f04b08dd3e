#pragma once
// A start-up failure as the Windows user meets it: a GUI program has no standard error, so the
// reason goes to the log in the data folder and a message box says where.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/start_failure_log.h"

namespace tamsell::shell::webview2 {

// The box's text: the reasons are developers' words, so the box names the log that holds them.
std::wstring start_failure_text(const std::optional<std::filesystem::path>& log_file);

// Records `reason` and shows the box; returns when it is closed.
void report_start_failure(StartFailureLog& log, std::string_view reason);

}  // namespace tamsell::shell::webview2
