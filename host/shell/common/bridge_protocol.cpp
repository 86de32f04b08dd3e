#include "bridge_protocol.h"

#include <nlohmann/json.hpp>

#include "core/host.h"

namespace tamsell::shell {

namespace {

nlohmann::json answer(bool ok, nlohmann::json value) { return {{"ok", ok}, {"value", std::move(value)}}; }

// Replace rather than throw on text that is not UTF-8 (an OS message in another encoding).
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The two kinds of call the page makes: how each reaches the host and how its failures are
// worded ("command X failed", "update X failed", ...).
struct CallKind {
  const char* word;          // "command" or "update", as the envelope names the kind
  const char* unknown_word;  // for a name that is none of the kind's
  bool (Host::*run)(std::string_view, const nlohmann::json&, AnswerDone);
};
constexpr CallKind kCommandCall{"command", "command", &Host::dispatch};
constexpr CallKind kUpdateCall{"update", "update operation", &Host::update_operation};

const CallKind* kind_named(const nlohmann::json& kind) {
  if (kind == kCommandCall.word) return &kCommandCall;
  if (kind == kUpdateCall.word) return &kUpdateCall;
  return nullptr;
}

// Hands `reply` the answer of one call as a JSON object, once.
void run_call(const CallKind& kind, Host* host, const std::string& name, const nlohmann::json& args,
              const std::function<void(nlohmann::json)>& reply) {
  const std::string label = std::string(kind.word) + " " + name;
  try {
    if (host == nullptr) return reply(answer(false, label + " failed: the host is not running"));
    if (!args.is_object()) return reply(answer(false, "arguments of " + label + " are not an object"));
    const bool known = (host->*kind.run)(
        name, args, [reply](CommandAnswer result) { reply(answer(result.ok, std::move(result.value))); });
    if (!known) reply(answer(false, std::string(kind.unknown_word) + " " + name + " not found"));
  } catch (const std::exception& error) {
    reply(answer(false, label + " failed: " + error.what()));
  } catch (...) {
    reply(answer(false, label + " failed"));
  }
}

}  // namespace

bool PageBridge::receive(std::string_view message, std::string_view page_url, const Reply& reply) const {
  nlohmann::json call;
  nlohmann::json id;
  try {
    call = nlohmann::json::parse(message, nullptr, false);
    if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer()) return false;
    id = call["id"];
  } catch (...) {
    return false;
  }
  const auto answer_under_id = [reply, id](nlohmann::json answer) {
    answer["id"] = id;
    reply(dump(answer));
  };
  try {
    const CallKind* kind = kind_named(call.value("kind", nlohmann::json()));
    const auto name = call.find("name");
    if (kind == nullptr) {
      answer_under_id(answer(false, "the call is neither a command nor an update"));
    } else if (name == call.end() || !name->is_string()) {
      answer_under_id(answer(false, std::string("the ") + kind->word + " call has no name"));
    } else if (!origin_.contains(page_url)) {
      // Whatever document the view shows can reach the transport; host commands and updates
      // belong to the app's own page only.
      answer_under_id(answer(false, std::string(kind->word) + " " + name->get<std::string>() +
                                        " refused outside the app's own page"));
    } else {
      const auto args = call.find("args");
      run_call(*kind, host_, name->get<std::string>(), args == call.end() ? nlohmann::json::object() : *args,
               answer_under_id);
    }
  } catch (...) {
    // Only building the answer itself can fail here (memory); the call then stays unanswered.
  }
  return true;
}

std::optional<std::string> PageBridge::events_message(std::string_view batch,
                                                      std::string_view page_url) const {
  if (!origin_.contains(page_url)) return std::nullopt;
  return "{\"events\":" + std::string(batch) + "}";
}

}  // namespace tamsell::shell
