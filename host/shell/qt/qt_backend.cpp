#include "qt_backend.h"

#include <QApplication>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <stdexcept>

#include "app_scheme.h"
#include "instance_server.h"
#include "main_window.h"
#include "platform/instance_platform.h"
#include "tray.h"
#include "web_page.h"

namespace tamsell::shell {

QtBackend::QtBackend(QApplication& app)
    : app_(app), shell_([this](const QString& batch) { bridge_.send_events(batch); }) {}

QtBackend::~QtBackend() = default;

AppOrigin QtBackend::app_origin() const { return kAppOrigin; }

std::optional<StartFailure> QtBackend::open_window(PageBridge& bridge, AppEvents& events) {
  events_ = &events;
  try {
    // A named profile keeps local storage (the device choices) between runs; the default
    // profile of Qt 6 is off the record.
    profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("Default"));
    if (profile_->isOffTheRecord()) return StartFailure("the web profile has no storage");
    profile_->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(profile_.get()));

    auto* page = new WebPage(profile_.get(), nullptr);
    page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    channel_ = std::make_unique<QWebChannel>();
    channel_->registerObject(QStringLiteral("tamsellBridge"), &bridge_);
    page->setWebChannel(channel_.get());
    bridge_.attach(page, &bridge,
                   [this](std::function<void()> task) { shell_.post_to_gui(std::move(task)); });

    window_ = std::make_unique<MainWindow>(page);
  } catch (const std::exception& error) {
    return StartFailure(error.what());
  }
  shell_.add_window("main", window_.get());
  window_->set_close_handler([&events] { return events.close_requested(); });
  return std::nullopt;
}

std::optional<std::string> QtBackend::serve_later_starts(const platform::InstanceClaim& claim) {
  instance_server_ = std::make_unique<InstanceServer>([this] { return events_->second_start(); });
  const QString failure = instance_server_->listen(claim.endpoint());
  if (failure.isEmpty()) return std::nullopt;
  return failure.toStdString();
}

std::optional<StartFailure> QtBackend::start() {
  // Once the event loop runs: the window appears and loads the client layer, then the tray.
  QTimer::singleShot(0, &app_, [this] {
    window_->show_at_start();
    window_->page()->load(start_page());
    const TrayHandlers handlers{[this](std::string_view id) { events_->tray_menu(id); },
                                [this] { events_->notification_clicked(); }};
    if (auto failure = setup_tray(&app_, handlers, [this](QSystemTrayIcon* tray) { shell_.set_tray(tray); }))
      events_->start_failed(*failure);
  });
  return std::nullopt;
}

int QtBackend::run_event_loop() { return QApplication::exec(); }

void QtBackend::stop() {
  // Later starts find no socket from here on and wait for the claim, which ends with the process.
  instance_server_.reset();
  shell_.close_events();
  bridge_.detach();
}

}  // namespace tamsell::shell
