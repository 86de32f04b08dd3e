#pragma once
// The program's log of start-up failures, in the data folder. A GUI program on Windows has no
// standard error, and a Linux program started from the menu has none anyone reads: this file is
// what a user can send when the program would not start. It is bounded: past its limit the
// file becomes the older copy (replacing the one before) and a new file begins, so the folder
// never holds more than about twice the limit.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tamsell {

struct StartLogSettings {
  std::filesystem::path file;  // <data folder>/tamsell.log
  std::size_t max_bytes = std::size_t{256} * 1024;
};

// The log's usual place and bound: tamsell.log in the platform's data folder (created when
// missing).
platform::Result<StartLogSettings> default_start_log(platform::Platform& platform);

// The older copy beside `file`: tamsell.log → tamsell.log.1.
std::filesystem::path older_log_copy(const std::filesystem::path& file);

// One line: the UTC time to the second, then `text` with line breaks made spaces, so that one
// failure is one line whatever its text holds.
std::string format_log_line(std::chrono::system_clock::time_point at, std::string_view text);

// Appends one line for `text`. When the file would grow past max_bytes it first becomes the
// older copy. A single line longer than the bound is cut to it, so no write exceeds it.
platform::Result<void> append_start_log(
    platform::Platform& platform, const StartLogSettings& settings, std::string_view text,
    std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

}  // namespace tamsell
