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

nlohmann::json run_command(Host* host, const std::string& command, std::string_view args_json) {
  try {
    if (host == nullptr) return answer(false, "command " + command + " failed: the host is not running");
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded()) return answer(false, "arguments of command " + command + " are not JSON");
    auto result = host->dispatch(command, args);
    if (!result) return answer(false, "command " + command + " not found");
    return answer(result->ok, std::move(result->value));
  } catch (const std::exception& error) {
    return answer(false, "command " + command + " failed: " + error.what());
  } catch (...) {
    return answer(false, "command " + command + " failed");
  }
}

nlohmann::json refusal(const std::string& command) {
  // Whatever document the view shows can reach the transport; host commands belong to the
  // app's own page only.
  return answer(false, "command " + command + " refused outside the app's own page");
}

}  // namespace

std::string answer_command(Host* host, std::string_view command, std::string_view args_json) {
  return dump(run_command(host, std::string(command), args_json));
}

std::string refuse_command(std::string_view command) { return dump(refusal(std::string(command))); }

void answer_update(Host* host, std::string_view operation, std::string_view args_json,
                   const std::function<void(std::string)>& reply) {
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

std::optional<std::string> answer_web_message(Host* host, std::string_view message, bool from_app_page) {
  try {
    const auto call = nlohmann::json::parse(message, nullptr, false);
    if (!call.is_object() || !call.contains("id")) return std::nullopt;
    const auto& id = call["id"];
    if (!id.is_number_integer()) return std::nullopt;
    nlohmann::json reply;
    const auto command = call.find("command");
    if (command == call.end() || !command->is_string()) {
      reply = answer(false, "the call names no command");
    } else if (!from_app_page) {
      reply = refusal(command->get<std::string>());
    } else {
      const auto args = call.find("args");
      reply = run_command(host, command->get<std::string>(),
                          args == call.end() ? std::string("{}") : dump(*args));
    }
    reply["id"] = id;
    return dump(reply);
  } catch (...) {
    return std::nullopt;
  }
}

std::string event_batch_message(std::string_view batch) { return "{\"events\":" + std::string(batch) + "}"; }

}  // namespace tamsell::shell
