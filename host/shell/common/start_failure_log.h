#pragma once
// Where either shell writes why it could not start: standard error (for whoever started it from
// a terminal) and the bounded log in the data folder (for everyone else; the Windows program
// also shows a message pointing at it).

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/start_log.h"

namespace tamsell::platform {
class Platform;
}

namespace tamsell::shell {

class StartFailureLog {
 public:
  // Its own platform: the program's one moves into the host, and a failure may come before the
  // host exists or after it is gone.
  StartFailureLog();
  explicit StartFailureLog(std::unique_ptr<platform::Platform> platform);
  ~StartFailureLog();
  StartFailureLog(const StartFailureLog&) = delete;
  StartFailureLog& operator=(const StartFailureLog&) = delete;

  // Writes the line; answers the log file it went to, or nullopt when it could be written only
  // to standard error (the reason is written there too).
  std::optional<std::filesystem::path> record(std::string_view text);

 private:
  std::unique_ptr<platform::Platform> platform_;
};

}  // namespace tamsell::shell
