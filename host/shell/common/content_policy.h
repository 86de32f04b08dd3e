#pragma once
// The content policy of the served pages, directives in their fixed order. The shell names its
// own origin where the policy lists the IPC and asset origins: both shells carry the bridge
// outside fetch (QWebChannel, web messages) and serve assets from the app origin itself.

#include <string>
#include <string_view>

namespace tamsell::shell {

// `app_origin` as the shell serves it; `service_origin` https, no trailing "/";
// `service_authority` its host[:port] for the wss source.
std::string content_policy(std::string_view app_origin, std::string_view service_origin,
                           std::string_view service_authority);

}  // namespace tamsell::shell
