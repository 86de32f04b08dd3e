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
  const char* word;          // "command" or "update"
  const char* unknown_word;  // for a name that is none of the kind's
  bool (Host::*run)(std::string_view, const nlohmann::json&, AnswerDone);
};
constexpr CallKind kCommandCall{"command", "command", &Host::dispatch};
constexpr CallKind kUpdateCall{"update", "update operation", &Host::update_operation};

// Hands `reply` the answer of one call as a JSON object, once.
void run_call(const CallKind& kind, Host* host, const std::string& name, std::string_view args_json,
              const std::function<void(nlohmann::json)>& reply) {
  const std::string label = std::string(kind.word) + " " + name;
  try {
    if (host == nullptr) return reply(answer(false, label + " failed: the host is not running"));
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded()) return reply(answer(false, "arguments of " + label + " are not JSON"));
    const bool known = (host->*kind.run)(
        name, args, [reply](CommandAnswer result) { reply(answer(result.ok, std::move(result.value))); });
    if (!known) reply(answer(false, std::string(kind.unknown_word) + " " + name + " not found"));
  } catch (const std::exception& error) {
    reply(answer(false, label + " failed: " + error.what()));
  } catch (...) {
    reply(answer(false, label + " failed"));
  }
}

// Whatever document the view shows can reach the transport; host commands and updates belong
// to the app's own page only.
nlohmann::json refusal(const CallKind& kind, std::string_view name) {
  return answer(false,
                std::string(kind.word) + " " + std::string(name) + " refused outside the app's own page");
}

// The answer object of `run_call` as the text the shells send.
std::function<void(nlohmann::json)> as_text(const Reply& reply) {
  return [reply](const nlohmann::json& answer) { reply(dump(answer)); };
}

}  // namespace

void answer_command(Host* host, std::string_view command, std::string_view args_json, const Reply& reply) {
  run_call(kCommandCall, host, std::string(command), args_json, as_text(reply));
}

std::string refuse_command(std::string_view command) { return dump(refusal(kCommandCall, command)); }

void answer_update(Host* host, std::string_view operation, std::string_view args_json, const Reply& reply) {
  run_call(kUpdateCall, host, std::string(operation), args_json, as_text(reply));
}

std::string refuse_update(std::string_view operation) { return dump(refusal(kUpdateCall, operation)); }

bool answer_web_message(Host* host, std::string_view message, bool from_app_page, const Reply& reply) {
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
    const auto command = call.find("command");
    if (command == call.end() || !command->is_string()) {
      answer_under_id(answer(false, "the call names no command"));
    } else if (!from_app_page) {
      answer_under_id(refusal(kCommandCall, command->get<std::string>()));
    } else {
      const auto args = call.find("args");
      run_call(kCommandCall, host, command->get<std::string>(),
               args == call.end() ? std::string("{}") : dump(*args), answer_under_id);
    }
  } catch (...) {
    // Only building the answer itself can fail here (memory); the call then stays unanswered.
  }
  return true;
}

std::string event_batch_message(std::string_view batch) { return "{\"events\":" + std::string(batch) + "}"; }

}  // namespace tamsell::shell
