#include "start_failure_log.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace tamsell::shell {

StartFailureLog::StartFailureLog() : StartFailureLog(platform::make_platform()) {}

StartFailureLog::StartFailureLog(std::unique_ptr<platform::Platform> platform)
    : platform_(std::move(platform)) {}

StartFailureLog::~StartFailureLog() = default;

std::optional<std::filesystem::path> StartFailureLog::record(std::string_view text) {
  std::fprintf(stderr, "failed to run Tamsell: %.*s\n", static_cast<int>(text.size()), text.data());
  const std::string line = "failed to run Tamsell: " + std::string(text);
  auto settings = default_start_log(*platform_);
  if (!settings) {
    std::fprintf(stderr, "tamsell: no data folder for the log: %s\n", settings.error().message.c_str());
    return std::nullopt;
  }
  if (auto written = append_start_log(*platform_, settings.value(), line); !written) {
    std::fprintf(stderr, "tamsell: cannot write %s: %s\n", settings.value().file.string().c_str(),
                 written.error().message.c_str());
    return std::nullopt;
  }
  return settings.value().file;
}

}  // namespace tamsell::shell
