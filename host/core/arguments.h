#pragma once
// Decoding of host command arguments: each argument is the member of the argument object with
// its name and must have the argument's JSON type. Failures name the argument and the command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace tamsell {

// The failure of argument `name` of `command`, saying what is wrong with it.
platform::Error argument_error(std::string_view command, std::string_view name, std::string_view problem);

platform::Result<bool> bool_argument(const nlohmann::json& args, std::string_view command,
                                     std::string_view name);
platform::Result<std::string> string_argument(const nlohmann::json& args, std::string_view command,
                                              std::string_view name);
// How long a text argument may be (in UTF-8 bytes), and whether it may be empty.
struct TextLimits {
  std::size_t max_bytes;
  bool may_be_empty = true;
};
// A string argument within its limits; a longer or (where refused) empty one is invalid.
platform::Result<std::string> text_argument(const nlohmann::json& args, std::string_view command,
                                            std::string_view name, TextLimits limits);
// A string argument that may also be null (nullopt); it must still be present.
platform::Result<std::optional<std::string>> nullable_string_argument(const nlohmann::json& args,
                                                                      std::string_view command,
                                                                      std::string_view name);
// A string argument that is an http(s) link (core/link_check.h); any other text is refused
// as an invalid argument like a mistyped one.
platform::Result<std::string> web_link_argument(const nlohmann::json& args, std::string_view command,
                                                std::string_view name);
platform::Result<std::uint64_t> unsigned_argument(const nlohmann::json& args, std::string_view command,
                                                  std::string_view name);

}  // namespace tamsell
