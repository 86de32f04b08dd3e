#pragma once
// Opens a web link in the user's default browser: xdg-open on POSIX (started directly, no
// shell), ShellExecuteW with "open" on Windows. The caller has already checked that the link
// is http(s); this layer only hands it over. Tests substitute their own subclass.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tamsell::platform {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Hands `url` (UTF-8) to the system. Succeeds once the browser's start is under way; never
  // waits for the browser.
  virtual Result<void> open(const std::string& url) = 0;
};

std::unique_ptr<LinkOpener> make_link_opener();

}  // namespace tamsell::platform
