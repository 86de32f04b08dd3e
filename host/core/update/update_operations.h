#pragma once
// The four update operations the app page may call ("check", "download", "install",
// "release"), on top of UpdateService: argument decoding, worker threads for the slow ones,
// and the end of the program once an installer runs.

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_answer.h"
#include "core/update/update_service.h"

namespace tamsell::update {

// Everything the update service needs, made by the shell from the built-in settings.
struct UpdateParts {
  UpdateSettings settings;
  std::unique_ptr<platform::HttpsClient> https;
  std::unique_ptr<platform::SignatureCrypto> crypto;
  std::unique_ptr<platform::PackageLauncher> launcher;
};

class UpdateOperations {
 public:
  // `exit_program` ends the program the way finish_exit does; called after a successful
  // install, on the thread that asked for it.
  UpdateOperations(std::shared_ptr<UpdateParts> parts, std::function<void()> exit_program);
  // Abandons requests in flight and waits for the worker threads.
  ~UpdateOperations();
  UpdateOperations(const UpdateOperations&) = delete;
  UpdateOperations& operator=(const UpdateOperations&) = delete;

  // False when `name` is no update operation (then `done` is not called). Otherwise `done`
  // gets exactly one answer: on a worker thread for check and download, before returning for
  // install and release.
  bool run(std::string_view name, const nlohmann::json& args, AnswerDone done);

 private:
  void in_background(std::function<CommandAnswer()> work, AnswerDone done);

  std::shared_ptr<UpdateParts> parts_;
  UpdateService service_;
  std::function<void()> exit_program_;
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace tamsell::update
