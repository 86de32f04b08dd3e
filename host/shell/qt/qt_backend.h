#pragma once
// The Linux program's own parts for the common assembly (common/desktop_app.h): the Qt
// WebEngine window with the app's scheme, the QWebChannel transport, the tray and the local
// socket later starts knock at; the event loop is QApplication's.

#include <memory>

#include "common/desktop_app.h"
#include "host_bridge.h"
#include "qt_shell.h"

class QApplication;
class QWebChannel;
class QWebEngineProfile;

namespace tamsell::shell {

class InstanceServer;
class MainWindow;

class QtBackend final : public AppBackend {
 public:
  explicit QtBackend(QApplication& app);
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  Shell& shell() override { return shell_; }
  AppOrigin app_origin() const override;
  std::optional<StartFailure> open_window(PageBridge& bridge, AppEvents& events) override;
  std::optional<std::string> serve_later_starts(const platform::InstanceClaim& claim) override;
  std::optional<StartFailure> start() override;
  int run_event_loop() override;
  void stop() override;
  // Linux: standard error and the log are where a start-up failure goes, as before.
  void show_start_failure(const std::optional<std::filesystem::path>&) override {}

 private:
  QApplication& app_;
  AppEvents* events_ = nullptr;
  HostBridge bridge_;
  QtShell shell_;
  // Destroyed bottom-up: the window (and with it the page) before the channel and the
  // profile that the page uses.
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<QWebChannel> channel_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<InstanceServer> instance_server_;
};

}  // namespace tamsell::shell
