#include "win_backend.h"

#include <cstdio>
#include <exception>

#include "app_page.h"
#include "main_window.h"
#include "platform/instance_platform.h"
#include "platform/win32/instance_win.h"
#include "start_failure.h"
#include "tray.h"
#include "web_view.h"

namespace tamsell::shell::webview2 {
namespace {

std::string with_hresult(const char* what, HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return std::string(what) + " (" + hex + ")";
}

}  // namespace

// The batcher and the host's workers ask for a turn from any thread (the capture reader's
// too): the request posts to the window by handle and never touches the objects, which a
// posting thread cannot know alive.
WinBackend::WinBackend()
    : shell_([this](const std::string& batch) { web_->page().send_events(batch); },
             [this] { PostMessageW(main_hwnd_, MainWindow::kEventsReady, 0, 0); }) {}

WinBackend::~WinBackend() {
  shell_.set_notifier(nullptr);
  tray_.reset();
  web_.reset();
  window_.reset();
}

AppOrigin WinBackend::app_origin() const { return kAppOrigin; }

StartFailure WinBackend::runtime_failed(const char* what, HRESULT code) {
  runtime_failure_ = code;
  if (main_hwnd_ != nullptr) ShowWindow(main_hwnd_, SW_HIDE);
  return with_hresult(what, code);
}

std::optional<StartFailure> WinBackend::open_window(PageBridge& bridge, AppEvents& events) {
  events_ = &events;
  if (const HRESULT hr = find_runtime(runtime_); FAILED(hr)) return runtime_failed("no WebView2 runtime", hr);

  MainWindow::Handlers handlers;
  handlers.close_requested = [&events] { return events.close_requested(); };
  handlers.resized = [this] {
    if (web_) web_->fit();
  };
  handlers.events_ready = [this] {
    if (web_) shell_.run_turn();
  };
  handlers.tray = [this](LPARAM notification) {
    if (tray_) tray_->on_notification(notification);
  };
  handlers.taskbar_created = [this, &events] {
    if (!tray_) return;
    // The window stays reachable through the taskbar button even if this fails.
    if (auto failure = tray_->on_taskbar_created()) events.problem(*failure);
  };
  try {
    window_ = std::make_unique<MainWindow>(std::move(handlers));
    main_hwnd_ = window_->hwnd();
    web_ = std::make_unique<WebView>(
        main_hwnd_, bridge, [this](std::function<void()> task) { shell_.post_to_gui(std::move(task)); });
  } catch (const std::exception& error) {
    return StartFailure(error.what());
  }
  shell_.set_main_window(main_hwnd_, [this] { web_->focus(); });
  return std::nullopt;
}

std::optional<std::string> WinBackend::serve_later_starts(const platform::InstanceClaim& claim) {
  auto listening =
      platform::win::InstanceWindow::create(claim.endpoint(), [this] { return events_->second_start(); });
  if (!listening) return listening.error().message;
  instance_window_ = std::move(listening).value();
  return std::nullopt;
}

std::optional<StartFailure> WinBackend::start() {
  window_->show_at_start();
  const auto failed = [this](HRESULT code) {
    events_->start_failed(runtime_failed("the WebView2 runtime failed", code));
  };
  if (const HRESULT hr = web_->start(runtime_, user_data_folder(), failed); FAILED(hr))
    return runtime_failed("cannot start WebView2", hr);

  tray_ = std::make_unique<Tray>(main_hwnd_, MainWindow::kTrayMessage,
                                 [this](std::string_view id) { events_->tray_menu(id); });
  tray_->on_balloon_clicked([this] { events_->notification_clicked(); });
  shell_.set_notifier([this](const std::string& title, const std::string& body) {
    return tray_ && tray_->show_balloon(title, body);
  });
  if (auto failure = tray_->add()) {
    ShowWindow(main_hwnd_, SW_HIDE);
    return failure;
  }
  return std::nullopt;
}

int WinBackend::run_event_loop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WinBackend::stop() {
  instance_window_.reset();
  shell_.events().close();
  if (web_) web_->page().detach();
}

void WinBackend::show_start_failure(const std::optional<std::filesystem::path>& log_file) {
  // The runtime's own box says what to install; the log keeps the code for whoever helps.
  if (runtime_failure_) {
    report_missing_runtime(*runtime_failure_);
    return;
  }
  MessageBoxW(nullptr, start_failure_text(log_file).c_str(), L"Tamsell",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tamsell::shell::webview2
