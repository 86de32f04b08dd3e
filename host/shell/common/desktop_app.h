#pragma once
// The program as both shells assemble it: the host with its update service, what closing the
// window, the tray's menu and a later start do, how start-up failures reach the user, and the
// order of start and end. A backend (Qt on Linux, WebView2 on Windows) supplies only its
// window, its event loop and the page's transport, through AppBackend.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_origin.h"
#include "core/host.h"

namespace tamsell::platform {
class Platform;
class InstanceClaim;
}  // namespace tamsell::platform

namespace tamsell::shell {

class PageBridge;

// Why the program cannot start, in developers' words: it goes to the log, and the user is shown
// a message that points there (AppBackend::show_start_failure).
using StartFailure = std::string;

// What the backend's window, tray and later-start listener report, answered by the rules both
// shells share. Each handler keeps exceptions away from the toolkit that calls it.
class AppEvents {
 public:
  virtual ~AppEvents() = default;
  // A close request of the main window: true vetoes it (the window was hidden). A close that
  // cannot be decided stays vetoed: the window must not vanish for good.
  virtual bool close_requested() = 0;
  // Another start on the same data: true once this copy showed itself.
  virtual bool second_start() = 0;
  virtual void tray_menu(std::string_view id) = 0;
  // The system notification shown last was clicked.
  virtual void notification_clicked() = 0;
  // A start step that completes in the event loop failed: logged, shown, the loop ends with 1.
  virtual void start_failed(const StartFailure& failure) = 0;
  // A problem the program lives with (no later starts served, the tray icon not restored).
  virtual void problem(std::string_view text) = 0;
};

// One shell's own parts. Called on the GUI thread, in this order: open_window,
// serve_later_starts, start, run_event_loop, stop.
class AppBackend {
 public:
  virtual ~AppBackend() = default;
  // The tamsell::Shell the host talks to; it lives as long as the backend.
  virtual Shell& shell() = 0;
  // The origin the backend serves the app's page under; only its pages reach the host.
  virtual AppOrigin app_origin() const = 0;
  // Builds the window with the web view in it, not shown yet, its transport carrying the
  // page's calls to `bridge` and the window's events to `events`.
  virtual std::optional<StartFailure> open_window(PageBridge& bridge, AppEvents& events) = 0;
  // Listens for later starts on the claim's endpoint (AppEvents::second_start answers them).
  // The failure's text; the program runs on without.
  virtual std::optional<std::string> serve_later_starts(const platform::InstanceClaim& claim) = 0;
  // Shows the window, loads the app's page and adds the tray icon; steps that complete later
  // report their failures to AppEvents::start_failed.
  virtual std::optional<StartFailure> start() = 0;
  virtual int run_event_loop() = 0;
  // The loop has ended: later starts are no longer served and nothing reaches the page.
  virtual void stop() = 0;
  // Shows a start-up failure to the user, in the backend's words for what it knows best (a
  // missing web runtime); `log_file` holds the reason (none: it could not be written).
  virtual void show_start_failure(const std::optional<std::filesystem::path>& log_file) = 0;
};

// The host's options of the program: the update service from the built-in settings, with this
// OS's HTTPS client and installer launcher.
HostOptions program_host_options();

// Runs the program with `backend`; answers the exit status. `claim` is this copy's instance
// claim (null when it could not be made).
int run_desktop_app(AppBackend& backend, std::unique_ptr<platform::Platform> platform,
                    const platform::InstanceClaim* claim, HostOptions options);

}  // namespace tamsell::shell
