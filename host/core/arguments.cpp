#include "core/arguments.h"

#include "core/link_check.h"

namespace tamsell {
namespace {

using platform::Error;
using platform::Result;

// The member, or nullptr when the argument object lacks it (or is no object at all).
const nlohmann::json* member(const nlohmann::json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(name);
  return found == args.end() ? nullptr : &*found;
}

std::string found_type(const nlohmann::json& value) { return std::string("got ") + value.type_name(); }

}  // namespace

Error argument_error(std::string_view command, std::string_view name, std::string_view problem) {
  return Error{"invalid argument `" + std::string(name) + "` of command `" + std::string(command) +
               "`: " + std::string(problem)};
}

Result<bool> bool_argument(const nlohmann::json& args, std::string_view command, std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (!value) return argument_error(command, name, "missing");
  if (!value->is_boolean()) return argument_error(command, name, "expected a boolean, " + found_type(*value));
  return value->get<bool>();
}

Result<std::string> string_argument(const nlohmann::json& args, std::string_view command,
                                    std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (!value) return argument_error(command, name, "missing");
  if (!value->is_string()) return argument_error(command, name, "expected a string, " + found_type(*value));
  return value->get<std::string>();
}

Result<std::string> text_argument(const nlohmann::json& args, std::string_view command, std::string_view name,
                                  TextLimits limits) {
  auto text = string_argument(args, command, name);
  if (!text) return text;
  if (text.value().empty() && !limits.may_be_empty) return argument_error(command, name, "empty");
  if (text.value().size() > limits.max_bytes)
    return argument_error(command, name, "longer than " + std::to_string(limits.max_bytes) + " bytes");
  return text;
}

Result<std::optional<std::string>> nullable_string_argument(const nlohmann::json& args,
                                                            std::string_view command, std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (!value) return argument_error(command, name, "missing");
  if (value->is_null()) return std::optional<std::string>{};
  if (!value->is_string())
    return argument_error(command, name, "expected a string or null, " + found_type(*value));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> web_link_argument(const nlohmann::json& args, std::string_view command,
                                      std::string_view name) {
  auto text = string_argument(args, command, name);
  if (!text) return text;
  if (!is_web_link(text.value())) return argument_error(command, name, "expected an http or https link");
  return text;
}

Result<std::uint64_t> unsigned_argument(const nlohmann::json& args, std::string_view command,
                                        std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (!value) return argument_error(command, name, "missing");
  // A parsed non-negative number is "unsigned"; one built in C++ from an int is "integer".
  if (!value->is_number_integer() || (!value->is_number_unsigned() && value->get<std::int64_t>() < 0))
    return argument_error(command, name, "expected a whole number of at least 0, " + found_type(*value));
  return value->get<std::uint64_t>();
}

}  // namespace tamsell
