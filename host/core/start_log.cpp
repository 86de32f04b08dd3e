#include "core/start_log.h"

#include <cstdio>

namespace tamsell {

platform::Result<StartLogSettings> default_start_log(platform::Platform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return dir.error();
  if (auto made = platform.create_directories(dir.value()); !made) return made.error();
  return StartLogSettings{.file = dir.value() / "tamsell.log"};
}

std::filesystem::path older_log_copy(const std::filesystem::path& file) {
  std::filesystem::path older = file;
  older += ".1";
  return older;
}

std::string format_log_line(std::chrono::system_clock::time_point at, std::string_view text) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(at);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string line = stamp;
  for (const char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

platform::Result<void> append_start_log(platform::Platform& platform, const StartLogSettings& settings,
                                        std::string_view text, std::chrono::system_clock::time_point at) {
  std::string line = format_log_line(at, text);
  if (line.size() > settings.max_bytes) {
    line.resize(settings.max_bytes);
    if (!line.empty()) line.back() = '\n';
  }

  platform::Bytes content;
  if (auto existing = platform.read_file(settings.file)) {
    content = std::move(existing).value();
  } else if (!existing.error().not_found) {
    return existing.error();
  }
  if (!content.empty() && content.size() + line.size() > settings.max_bytes) {
    if (auto moved = platform.replace_file(settings.file, older_log_copy(settings.file)); !moved) {
      return moved.error();
    }
    content.clear();
  }
  content.insert(content.end(), line.begin(), line.end());
  // Through a temporary file: a failure half-way through never leaves a cut log behind.
  std::filesystem::path temporary = settings.file;
  temporary += ".tmp";
  if (auto written = platform.write_file(temporary, content); !written) return written.error();
  return platform.replace_file(temporary, settings.file);
}

}  // namespace tamsell
