#pragma once
// The page <-> host bridge as both shells speak it, whatever carries it (QWebChannel on Linux,
// web messages on Windows): one JSON text per message, in one envelope.
//   page -> host  {"id": n, "kind": "command" | "update", "name": name, "args": {...}}
//   host -> page  {"id": n, "ok": bool, "value": result or failure text}  (the answer to call n)
//                 {"events": [[event, payload], ...]}  (one batch, in the order the host
//                                                        emitted them)
// Commands are the host's eight; updates are the operations of its update service ("check",
// "download", "install", "release"). Only the app's own page is answered: this is the one
// place that refuses the others, for both shells.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_origin.h"

namespace tamsell {
class Host;
}

namespace tamsell::shell {

// Receives one answer envelope; maybe later, from a worker thread.
using Reply = std::function<void(std::string)>;

class PageBridge {
 public:
  explicit PageBridge(AppOrigin origin) : origin_(origin) {}

  // GUI thread. Null while the program starts or ends: every call then fails.
  void set_host(Host* host) { host_ = host; }
  const AppOrigin& origin() const { return origin_; }

  // One message from the page showing `page_url`. False when it is not a call (no id to answer
  // to). Otherwise `reply` gets the answer envelope exactly once: before this returns for most
  // calls, later and from a worker thread for those that wait (the sound helper, update checks
  // and downloads). A page other than the app's own gets a refusal and nothing runs. Never
  // throws: this is the one boundary between the page and the host.
  bool receive(std::string_view message, std::string_view page_url, const Reply& reply) const;

  // The message carrying one event batch (the JSON text of the array) to the page showing
  // `page_url`; none when that page is not the app's own: it hears no host events.
  std::optional<std::string> events_message(std::string_view batch, std::string_view page_url) const;

 private:
  AppOrigin origin_;
  Host* host_ = nullptr;
};

}  // namespace tamsell::shell
