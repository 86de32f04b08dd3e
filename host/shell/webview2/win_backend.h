#pragma once
// The Windows program's own parts for the common assembly (common/desktop_app.h): the Win32
// window with the WebView2 control (the runtime installed on the system), the tray, the
// window later starts knock at, and the message loop.

#include <windows.h>

#include <memory>
#include <optional>

#include "common/desktop_app.h"
#include "runtime.h"
#include "win_shell.h"

namespace tamsell::platform::win {
class InstanceWindow;
}

namespace tamsell::shell::webview2 {

class MainWindow;
class Tray;
class WebView;

class WinBackend final : public AppBackend {
 public:
  WinBackend();
  ~WinBackend() override;
  WinBackend(const WinBackend&) = delete;
  WinBackend& operator=(const WinBackend&) = delete;

  Shell& shell() override { return shell_; }
  AppOrigin app_origin() const override;
  std::optional<StartFailure> open_window(PageBridge& bridge, AppEvents& events) override;
  std::optional<std::string> serve_later_starts(const platform::InstanceClaim& claim) override;
  std::optional<StartFailure> start() override;
  int run_event_loop() override;
  void stop() override;
  // A GUI program has no standard error: a message box names the log (or, when the WebView2
  // runtime is missing or broken, says what to install).
  void show_start_failure(const std::optional<std::filesystem::path>& log_file) override;

 private:
  // Remembers the runtime's failure for the box, hides the window; the failure's text.
  StartFailure runtime_failed(const char* what, HRESULT code);

  AppEvents* events_ = nullptr;
  HWND main_hwnd_ = nullptr;
  WinShell shell_;
  Runtime runtime_;
  std::optional<HRESULT> runtime_failure_;
  // Destroyed bottom-up: the tray and the control before the window they live in.
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<WebView> web_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<platform::win::InstanceWindow> instance_window_;
};

}  // namespace tamsell::shell::webview2
