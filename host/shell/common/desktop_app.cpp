#include "desktop_app.h"

#include <cstdio>
#include <exception>

#include "bridge_protocol.h"
#include "core/update/update_operations.h"
#include "guarded.h"
#include "platform/global_keys.h"
#include "platform/instance_platform.h"
#include "platform/link_opener.h"
#include "platform/platform.h"
#include "platform/update_platform.h"
#include "start_failure_log.h"
#include "tamsell/build_settings.h"

namespace tamsell::shell {

namespace {

// The shared rules over the host the run has created; the backend reports to it.
class AppRules final : public AppEvents {
 public:
  AppRules(AppBackend& backend, StartFailureLog& failures) : backend_(backend), failures_(failures) {}

  void set_host(Host* host) { host_ = host; }
  // The end status once a start step failed in the event loop.
  bool failed() const { return failed_; }

  bool close_requested() override {
    return guarded(
        "close request",
        [&] {
          ShellWindow* window = backend_.shell().find_window("main");
          return host_ != nullptr && window != nullptr && host_->handle_close_requested(*window);
        },
        true);
  }

  // When this copy cannot serve a later start, the later one gives up rather than run beside it.
  bool second_start() override {
    return guarded(
        "second start", [&] { return host_ != nullptr && host_->handle_second_start(); }, true);
  }

  void tray_menu(std::string_view id) override {
    guarded(
        "tray menu",
        [&] {
          if (host_ != nullptr) host_->handle_tray_menu(id);
          return true;
        },
        false);
  }

  void notification_clicked() override {
    guarded(
        "notification click",
        [&] {
          if (host_ != nullptr) host_->handle_notification_clicked();
          return true;
        },
        false);
  }

  void start_failed(const StartFailure& failure) override {
    if (failed_) return;  // the first reason is the one the user is told
    failed_ = true;
    report(failure);
    backend_.shell().exit_application(1);
  }

  void problem(std::string_view text) override {
    std::fprintf(stderr, "tamsell: %.*s\n", static_cast<int>(text.size()), text.data());
  }

  void report(const StartFailure& failure) { backend_.show_start_failure(failures_.record(failure)); }

 private:
  AppBackend& backend_;
  StartFailureLog& failures_;
  Host* host_ = nullptr;
  bool failed_ = false;
};

}  // namespace

HostOptions program_host_options() {
  auto parts = std::make_shared<update::UpdateParts>();
  parts->settings.endpoint = build::kUpdateEndpoint;
  parts->settings.public_key_setting = build::kUpdatePublicKey;
  parts->settings.running_version = build::kVersion;
  parts->settings.target = {build::kUpdateTarget, build::kInstallerKind};
  parts->settings.from_package_manager = build::kSystemPackage;
  parts->https = platform::make_https_client();
  parts->crypto = platform::make_signature_crypto();
  parts->launcher = platform::make_package_launcher();
  HostOptions options;
  options.update = std::move(parts);
  options.link_opener = platform::make_link_opener();
  options.global_keys = platform::make_global_keys();
  return options;
}

int run_desktop_app(AppBackend& backend, std::unique_ptr<platform::Platform> platform,
                    const platform::InstanceClaim* claim, HostOptions options) {
  StartFailureLog failures;
  AppRules rules(backend, failures);

  std::unique_ptr<Host> host;
  try {
    host = Host::create(std::move(platform), backend.shell(), std::move(options));
  } catch (const std::exception& error) {
    rules.report(error.what());  // Host::create's own text ("failed to spawn thread")
    return 1;
  }
  rules.set_host(host.get());
  PageBridge bridge(backend.app_origin());
  bridge.set_host(host.get());

  // Nothing reaches the host once it is going, and the host (whose workers post to the shell)
  // ends before the backend's window and shell do.
  const auto end = [&](int status) {
    backend.stop();
    bridge.set_host(nullptr);
    rules.set_host(nullptr);
    host.reset();
    return status;
  };

  if (auto failure = backend.open_window(bridge, rules)) {
    rules.report(*failure);
    return end(1);
  }
  if (claim != nullptr) {
    if (auto failure = backend.serve_later_starts(*claim))
      rules.problem("cannot wait for later starts: " + *failure);
  }
  if (auto failure = backend.start()) {
    rules.report(*failure);
    return end(1);
  }
  const int status = backend.run_event_loop();
  return end(rules.failed() ? 1 : status);
}

}  // namespace tamsell::shell
