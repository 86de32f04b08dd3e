#pragma once
// The page <-> host bridge as both shells speak it, whatever carries it (QWebChannel on Linux,
// web messages on Windows). A command call is answered with one JSON text
// {"ok": bool, "value": result or failure text}; host events travel in batches, a JSON array
// of [event, payload] pairs in the order the host emitted them.
//
// Web messages (Windows) wrap these in one envelope per message:
//   page -> host  {"id": n, "command": name, "args": {...}}
//   host -> page  {"id": n, "ok": bool, "value": ...}  (the answer to call n)
//                 {"events": [[event, payload], ...]}    (one batch)

#include <functional>
#include <string>
#include <string_view>

namespace tamsell {
class Host;
}

namespace tamsell::shell {

// Receives one answer text (or reply envelope); maybe later, from a worker thread.
using Reply = std::function<void(std::string)>;

// Runs one host command; `reply` gets its answer exactly once: before this returns for most
// commands, later and from the host's worker for those that wait for the sound helper. Never
// throws: this is the one boundary between the page and the host. `host` may be null (the
// program is starting or ending).
void answer_command(Host* host, std::string_view command, std::string_view args_json, const Reply& reply);

// The answer to a call from a page that is not the app's own.
std::string refuse_command(std::string_view command);

// Runs one update operation of the host's update service ("check", "download", "install",
// "release"); `reply` gets its answer exactly once, as with commands. Never throws. Like the
// commands, only for the app's own page: the shell refuses others with refuse_update.
void answer_update(Host* host, std::string_view operation, std::string_view args_json, const Reply& reply);
std::string refuse_update(std::string_view operation);

// One web message from the page: false when the message is not a call (nothing to answer: no
// id to answer to); otherwise `reply` gets the reply envelope to post back, exactly once, as
// with answer_command. `from_app_page` is whether the message came from the app's own page;
// other pages get a refusal, no command runs.
bool answer_web_message(Host* host, std::string_view message, bool from_app_page, const Reply& reply);

// The web message carrying one event batch.
std::string event_batch_message(std::string_view batch);

}  // namespace tamsell::shell
