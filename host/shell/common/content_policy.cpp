#include "content_policy.h"

namespace tamsell::shell {

std::string content_policy(std::string_view app_origin, std::string_view service_origin,
                           std::string_view service_authority) {
  const std::string app(app_origin);
  // The client uses no frames; a frame would be a second copy of the page's powers (its own
  // window.open, the bridge if it loads the app) that nothing here watches.
  return "default-src 'self'; connect-src " + app + " " + std::string(service_origin) + " wss://" +
         std::string(service_authority) + "; img-src 'self' " + app +
         " data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; "
         "font-src 'self' data:; media-src 'self' blob:; worker-src 'self' blob:; frame-src 'none'";
}

}  // namespace tamsell::shell
