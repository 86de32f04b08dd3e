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

// Hands `reply` the answer of one command as a JSON object, once.
void run_command(Host* host, const std::string& command, std::string_view args_json,
                 const std::function<void(nlohmann::json)>& reply) {
  try {
    if (host == nullptr)
      return reply(answer(false, "command " + command + " failed: the host is not running"));
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded()) return reply(answer(false, "arguments of command " + command + " are not JSON"));
    const bool known = host->dispatch(
        command, args, [reply](CommandAnswer result) { reply(answer(result.ok, std::move(result.value))); });
    if (!known) reply(answer(false, "command " + command + " not found"));
  } catch (const std::exception& error) {
    reply(answer(false, "command " + command + " failed: " + error.what()));
  } catch (...) {
    reply(answer(false, "command " + command + " failed"));
  }
}

nlohmann::json refusal(const std::string& command) {
  // Whatever document the view shows can reach the transport; host commands belong to the
  // app's own page only.
  return answer(false, "command " + command + " refused outside the app's own page");
}

}  // namespace

void answer_command(Host* host, std::string_view command, std::string_view args_json, const Reply& reply) {
  run_command(host, std::string(command), args_json,
              [reply](const nlohmann::json& answer) { reply(dump(answer)); });
}

std::string refuse_command(std::string_view command) { return dump(refusal(std::string(command))); }

void answer_update(Host* host, std::string_view operation, std::string_view args_json, const Reply& reply) {
  const std::string name(operation);
  const auto fail = [&reply, &name](const std::string& text) {
    reply(dump(answer(false, "update " + name + " " + text)));
  };
  try {
    if (host == nullptr) return fail("failed: the host is not running");
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded())
      return reply(dump(answer(false, "arguments of update " + name + " are not JSON")));
    const bool known = host->update_operation(
        name, args, [reply](const CommandAnswer& result) { reply(dump(answer(result.ok, result.value))); });
    if (!known) reply(dump(answer(false, "update operation " + name + " not found")));
  } catch (const std::exception& error) {
    fail(std::string("failed: ") + error.what());
  } catch (...) {
    fail("failed");
  }
}

std::string refuse_update(std::string_view operation) {
  return dump(answer(false, "update " + std::string(operation) + " refused outside the app's own page"));
}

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
      answer_under_id(refusal(command->get<std::string>()));
    } else {
      const auto args = call.find("args");
      run_command(host, command->get<std::string>(), args == call.end() ? std::string("{}") : dump(*args),
                  answer_under_id);
    }
  } catch (...) {
    // Only building the answer itself can fail here (memory); the call then stays unanswered.
  }
  return true;
}

std::string event_batch_message(std::string_view batch) { return "{\"events\":" + std::string(batch) + "}"; }

}  // namespace tamsell::shell
