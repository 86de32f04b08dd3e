#include "core/update/update_operations.h"

#include <exception>
#include <utility>

#include "core/arguments.h"

namespace tamsell::update {
namespace {

using nlohmann::json;

CommandAnswer from(const platform::Result<void>& result) {
  return result ? CommandAnswer::success(nullptr) : CommandAnswer::failure(result.error().message);
}

// Whatever escapes a body becomes its failure: the page must always get its answer.
template <typename Body>
CommandAnswer guarded(Body&& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    return CommandAnswer::failure(std::string("update operation failed: ") + error.what());
  } catch (...) {
    return CommandAnswer::failure("update operation failed");
  }
}

}  // namespace

UpdateOperations::UpdateOperations(std::shared_ptr<UpdateParts> parts, std::function<void()> exit_program)
    : parts_(std::move(parts)),
      service_(parts_->settings, UpdatePorts{*parts_->https, *parts_->crypto, *parts_->launcher}),
      exit_program_(std::move(exit_program)) {}

UpdateOperations::~UpdateOperations() {
  service_.cancel();
  std::lock_guard<std::mutex> lock(workers_mutex_);
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
}

void UpdateOperations::in_background(std::function<CommandAnswer()> work, AnswerDone done) {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  workers_.emplace_back([work = std::move(work), done = std::move(done)] { done(guarded(work)); });
}

bool UpdateOperations::run(std::string_view name, const json& args, AnswerDone done) {
  if (name == "check") {
    auto timeout = unsigned_argument(args, "check", "timeout_ms");
    if (!timeout) {
      done(CommandAnswer::failure(timeout.error().message));
      return true;
    }
    const std::chrono::milliseconds limit(timeout.value());
    in_background(
        [this, limit] {
          auto checked = service_.check(limit);
          if (!checked) return CommandAnswer::failure(checked.error().message);
          return CommandAnswer::success(checked.value() ? *checked.value() : json(nullptr));
        },
        std::move(done));
    return true;
  }
  if (name != "download" && name != "install" && name != "release") return false;

  auto handle = unsigned_argument(args, name, "handle");
  if (!handle) {
    done(CommandAnswer::failure(handle.error().message));
    return true;
  }
  const HandleId id = handle.value();
  if (name == "download") {
    in_background([this, id] { return from(service_.download(id)); }, std::move(done));
  } else if (name == "install") {
    const CommandAnswer answer = guarded([&] { return from(service_.install(id)); });
    const bool started = answer.ok;
    done(answer);
    if (started) exit_program_();
  } else {
    done(service_.release(id) ? CommandAnswer::success(nullptr)
                              : CommandAnswer::failure("no update handle " + std::to_string(id)));
  }
  return true;
}

}  // namespace tamsell::update
