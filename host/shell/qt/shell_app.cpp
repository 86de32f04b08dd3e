#include "shell_app.h"

#include <QApplication>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "app_scheme.h"
#include "common/guarded.h"
#include "common/start_failure_log.h"
#include "core/host.h"
#include "core/update/update_operations.h"
#include "host_bridge.h"
#include "instance_server.h"
#include "main_window.h"
#include "platform/instance_platform.h"
#include "platform/platform.h"
#include "platform/update_platform.h"
#include "qt_shell.h"
#include "tamsell/build_settings.h"
#include "tray.h"
#include "web_page.h"

namespace tamsell::shell {

namespace {

// The web side of the program. Members are destroyed bottom-up: the window (and with it
// the page) before the channel and the profile that the page uses.
struct WebStack {
  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<QWebChannel> channel;
  std::unique_ptr<MainWindow> window;
};

// Throws on failure; the caller reports it as "failed to run Tamsell".
std::unique_ptr<WebStack> build_web_stack(HostBridge& bridge) {
  auto stack = std::make_unique<WebStack>();
  // A named profile keeps local storage (the device choices) between runs; the default
  // profile of Qt 6 is off the record.
  stack->profile = std::make_unique<QWebEngineProfile>(QStringLiteral("Default"));
  if (stack->profile->isOffTheRecord()) throw std::runtime_error("the web profile has no storage");
  stack->profile->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(stack->profile.get()));

  auto* page = new WebPage(stack->profile.get(), nullptr);
  page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  stack->channel = std::make_unique<QWebChannel>();
  stack->channel->registerObject(QStringLiteral("tamsellBridge"), &bridge);
  page->setWebChannel(stack->channel.get());
  bridge.set_page(page);

  stack->window = std::make_unique<MainWindow>(page);
  return stack;
}

// The update service from the built-in settings.
std::shared_ptr<update::UpdateParts> make_update_parts() {
  auto parts = std::make_shared<update::UpdateParts>();
  parts->settings.endpoint = build::kUpdateEndpoint;
  parts->settings.public_key_setting = build::kUpdatePublicKey;
  parts->settings.running_version = build::kVersion;
  parts->settings.target = {build::kUpdateTarget, build::kInstallerKind};
  parts->https = platform::make_https_client();
  parts->crypto = platform::make_signature_crypto();
  parts->launcher = platform::make_package_launcher();
  return parts;
}

}  // namespace

int run(QApplication& app, std::unique_ptr<platform::Platform> platform,
        std::unique_ptr<platform::InstanceClaim> claim) {
  StartFailureLog failures;
  HostBridge bridge;
  QtShell shell([&bridge](const QString& batch) { bridge.send_events(batch); });

  std::unique_ptr<Host> host;
  try {
    HostOptions options;
    options.update = make_update_parts();
    host = Host::create(std::move(platform), shell, std::move(options));
  } catch (const std::exception& error) {
    // Host::create's own text ("failed to spawn thread").
    (void)failures.record(error.what());
    return 1;
  }

  std::unique_ptr<WebStack> web;
  try {
    web = build_web_stack(bridge);
  } catch (const std::exception& error) {
    (void)failures.record(error.what());
    return 1;
  }
  bridge.set_host(host.get());
  shell.add_window("main", web->window.get());
  // A close that cannot be decided stays vetoed: the window must not vanish for good.
  web->window->set_close_handler([&host, &shell] {
    return guarded(
        "close request",
        [&] {
          ShellWindow* window = shell.find_window("main");
          return window != nullptr && host->handle_close_requested(*window);
        },
        true);
  });
  // A later start on the same data asks this copy to show itself; when this copy cannot
  // serve it, the later start gives up rather than running beside it.
  auto instance_server = std::make_unique<InstanceServer>([&host] {
    return guarded(
        "second start", [&] { return host->handle_second_start(); }, true);
  });
  if (claim) {
    const QString failure = instance_server->listen(claim->endpoint());
    if (!failure.isEmpty())
      std::cerr << "tamsell: cannot wait for later starts: " << failure.toStdString() << std::endl;
  }

  // Once the event loop runs: the window appears and loads the client layer, then the tray.
  QTimer::singleShot(0, &app, [&] {
    web->window->show_at_start();
    web->window->page()->load(start_page());
    const auto on_menu = [&host](std::string_view id) {
      guarded(
          "tray menu",
          [&] {
            host->handle_tray_menu(id);
            return true;
          },
          false);
    };
    if (auto failure = setup_tray(&app, on_menu)) {
      (void)failures.record(*failure);
      QCoreApplication::exit(1);
    }
  });

  const int status = app.exec();
  // Later starts find no socket from here on and wait for the claim, which ends with the process.
  instance_server.reset();

  shell.close_events();
  bridge.set_host(nullptr);
  host.reset();
  web.reset();
  return status;
}

}  // namespace tamsell::shell
