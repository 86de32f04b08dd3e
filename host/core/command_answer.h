#pragma once
// The answer of a host command or an update operation to the page.

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tamsell {

// A JSON value, or a failure text.
struct CommandAnswer {
  bool ok = true;
  nlohmann::json value;  // the result on success; a JSON string (the failure text) otherwise

  static CommandAnswer success(nlohmann::json v) { return {true, std::move(v)}; }
  static CommandAnswer failure(std::string text) { return {false, nlohmann::json(std::move(text))}; }
};

// Receives the one answer of a command or an update operation, which may complete later, on
// another thread.
using AnswerDone = std::function<void(CommandAnswer)>;

}  // namespace tamsell
