#pragma once
// The app's own origin and the check that a URL belongs to it. Only a page of this origin may
// call host commands, hear host events or use camera, microphone and screen capture.

#include <string>
#include <string_view>

namespace tamsell::shell {

// scheme://host with neither port nor path; compared as text, so give it as the webview
// normalises it (lower case).
struct AppOrigin {
  std::string_view origin;
  // The start page under the origin.
  std::string start_page() const { return std::string(origin) + "/index.html"; }
  // True for the origin itself or any URL under it; false for another host, a port, user
  // information ("https://app.example@other/") or a longer host name sharing the prefix.
  bool contains(std::string_view url) const;
  // The path of a URL under the origin without query and fragment ("/" when empty);
  // empty when the URL is not under the origin.
  std::string path_of(std::string_view url) const;
};

}  // namespace tamsell::shell
