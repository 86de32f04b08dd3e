#pragma once
// The desktop host's core: shared state, the host commands, tray and window handling.
// The shell (host/shell) owns one Host for the whole run and forwards to it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_answer.h"
#include "core/shell_interface.h"
#include "core/system_audio/helper_limits.h"

namespace tamsell {

namespace platform {
class Platform;
class LinkOpener;
class GlobalKeys;
}  // namespace platform
namespace update {
struct UpdateParts;
}

// Settings the program leaves at their defaults; tests shorten the intervals and limits.
struct HostOptions {
  std::chrono::milliseconds keep_awake_interval{10000};
  // The update service; without it every update operation fails.
  std::shared_ptr<update::UpdateParts> update{};
  HelperLimits helper_limits{};
  // What open_link hands a checked link to (the program's: platform::make_link_opener()); without
  // one open_link fails.
  std::shared_ptr<platform::LinkOpener> link_opener{};
  // What hears the global shortcuts' keys (the program's: platform::make_global_keys()); without
  // one set_shortcuts answers that shortcuts are unavailable ("failed").
  std::shared_ptr<platform::GlobalKeys> global_keys{};
};

class Host {
 public:
  // Creates AppState, starts the keep-awake worker. Throws std::runtime_error("failed to spawn
  // thread") when the worker cannot be started. `shell` must outlive the Host.
  // The shell builds the platform with platform::make_platform() (no options).
  static std::unique_ptr<Host> create(std::unique_ptr<platform::Platform> platform, Shell& shell,
                                      HostOptions options = {});
  virtual ~Host() = default;

  // One host command. False when `name` is none of the host's commands (the shell then answers
  // with its "not found" failure; `done` is not called). Otherwise `done` gets exactly one
  // answer: before this returns for most commands; later, from the host's sound worker, for
  // start_wasapi_capture, stop_wasapi_capture and finish_exit. Their waits for the sound
  // helper hold back neither the event loop nor the other commands; among themselves they
  // run one at a time, in the order called, so a stop or an exit sent while a start waits for
  // the helper's header is answered after that start.
  virtual bool dispatch(std::string_view name, const nlohmann::json& args, AnswerDone done) = 0;

  // One update operation of the app page: "check" {timeout_ms}, "download" {handle},
  // "install" {handle} or "release" {handle}. These are not host commands: the shell offers
  // them to the app's own page beside the host commands. False when `name` is none of the four (then
  // `done` is not called); otherwise `done` gets exactly one answer, on a worker thread for
  // check and download. A successful install ends the program as finish_exit does.
  virtual bool update_operation(std::string_view name, const nlohmann::json& args, AnswerDone done) = 0;

  // Tray menu item picked: "show" or "exit"; other ids do nothing.
  virtual void handle_tray_menu(std::string_view id) = 0;

  // The user clicked the notification shown last (a system shows one at a time, so the shell
  // cannot tell which): the main window is shown and focused as "show" does, and the page hears
  // "notification-clicked" with that notification's tag. Only the main window when none was shown.
  virtual void handle_notification_clicked() = 0;

  // The program was started again on the same data: the main window is shown and focused as
  // "show" does (true), unless this copy is ending (false: the new start takes over then).
  virtual bool handle_second_start() = 0;

  // A close request of a window: true when the shell must veto it (and the window was asked to
  // hide); false when the close may proceed.
  virtual bool handle_close_requested(ShellWindow& window) = 0;
};

// 32x32 RGBA tray icon, rows top to bottom, 4096 bytes.
std::vector<std::uint8_t> draw_tray_image();

}  // namespace tamsell
