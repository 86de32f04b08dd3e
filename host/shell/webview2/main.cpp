// Tamsell on Windows: the desktop host in a WebView2 window.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "common/guarded.h"
#include "common/instance_start.h"
#include "core/host.h"
#include "main_window.h"
#include "platform/platform.h"
#include "platform/win32/instance_win.h"
#include "runtime.h"
#include "start_failure.h"
#include "tray.h"
#include "web_view.h"
#include "win_shell.h"

namespace tamsell::shell::webview2 {
namespace {

// Every copy of the program holds this while it runs; the installer waits until no copy holds
// it before replacing the files. The instance claim (common/instance_start.h) is what keeps
// one copy per user and data folder.
constexpr wchar_t kRunningMarker[] = L"Local\\ru.hollowbright.tamsell.running";

std::string narrow_hresult(const char* what, HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return std::string(what) + " (" + hex + ")";
}

int run_message_loop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int run(std::unique_ptr<platform::Platform> platform, const platform::InstanceClaim* claim) {
  StartFailureLog failures;
  HWND main_hwnd = nullptr;
  std::unique_ptr<WebView> web;
  // The batcher and the host's worker ask for a turn from any thread (the capture reader's
  // too): it posts to the window by handle and never touches the objects, which a posting
  // thread cannot know alive.
  WinShell shell([&web](const std::string& batch) { web->send_events(batch); },
                 [&main_hwnd] { PostMessageW(main_hwnd, MainWindow::kEventsReady, 0, 0); });

  std::unique_ptr<Host> host;
  try {
    host = Host::create(std::move(platform), shell);
  } catch (const std::exception& error) {
    report_start_failure(failures, error.what());  // "failed to spawn thread"
    return 1;
  }

  Runtime runtime;
  if (const HRESULT hr = find_runtime(runtime); FAILED(hr)) {
    // Its own box says what to install; the log keeps the code for whoever helps.
    (void)failures.record(narrow_hresult("no WebView2 runtime", hr));
    report_missing_runtime(hr);
    return 1;
  }

  std::unique_ptr<Tray> tray;
  std::unique_ptr<MainWindow> window;
  MainWindow::Handlers handlers;
  handlers.close_requested = [&] {
    // A close that cannot be decided stays vetoed: the window must not vanish for good.
    return guarded(
        "close request",
        [&] {
          ShellWindow* main = shell.find_window("main");
          return main != nullptr && host->handle_close_requested(*main);
        },
        true);
  };
  handlers.resized = [&web] {
    if (web) web->fit();
  };
  handlers.events_ready = [&shell, &web] {
    if (web) shell.run_turn();
  };
  handlers.tray = [&tray](LPARAM notification) {
    if (tray) tray->on_notification(notification);
  };
  handlers.taskbar_created = [&tray] {
    if (!tray) return;
    // The window stays reachable through the taskbar button even if this fails.
    if (auto failure = tray->on_taskbar_created()) std::fprintf(stderr, "tamsell: %s\n", failure->c_str());
  };
  try {
    window = std::make_unique<MainWindow>(std::move(handlers));
    main_hwnd = window->hwnd();
    web = std::make_unique<WebView>(
        main_hwnd, *host, [&shell](std::function<void()> task) { shell.post_to_gui(std::move(task)); });
  } catch (const std::exception& error) {
    report_start_failure(failures, error.what());
    return 1;
  }
  shell.set_main_window(main_hwnd, [&web] { web->focus(); });
  // A later start on the same data asks this copy to show itself.
  std::unique_ptr<platform::win::InstanceWindow> instance_window;
  if (claim != nullptr) {
    auto listening = platform::win::InstanceWindow::create(claim->endpoint(), [&host] {
      return guarded(
          "second start", [&] { return host->handle_second_start(); }, true);
    });
    if (listening)
      instance_window = std::move(listening).value();
    else
      std::fprintf(stderr, "tamsell: cannot wait for later starts: %s\n", listening.error().message.c_str());
  }

  window->show_at_start();
  const auto failed = [main_hwnd, &failures](HRESULT code) {
    ShowWindow(main_hwnd, SW_HIDE);
    (void)failures.record(narrow_hresult("the WebView2 runtime failed", code));
    report_missing_runtime(code);
    PostQuitMessage(1);
  };
  if (const HRESULT hr = web->start(runtime, user_data_folder(), failed); FAILED(hr)) {
    ShowWindow(main_hwnd, SW_HIDE);
    (void)failures.record(narrow_hresult("cannot start WebView2", hr));
    report_missing_runtime(hr);
    return 1;
  }

  tray = std::make_unique<Tray>(main_hwnd, MainWindow::kTrayMessage, [&host](std::string_view id) {
    guarded(
        "tray menu",
        [&] {
          host->handle_tray_menu(id);
          return true;
        },
        false);
  });
  if (auto failure = tray->add()) {
    ShowWindow(main_hwnd, SW_HIDE);
    report_start_failure(failures, *failure);
    return 1;
  }

  const int status = run_message_loop();
  instance_window.reset();

  shell.events().close();
  web->detach_host();
  host.reset();
  tray.reset();
  web.reset();
  window.reset();
  return status;
}

}  // namespace
}  // namespace tamsell::shell::webview2

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything touches the user's data: a copy already running on it shows itself instead.
  auto platform = tamsell::platform::make_platform();
  tamsell::shell::InstanceStart instance = tamsell::shell::start_instance(*platform);
  if (instance.exit_status) return *instance.exit_status;

  HANDLE running = CreateMutexW(nullptr, FALSE, tamsell::shell::webview2::kRunningMarker);
  int status = 1;
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    status = tamsell::shell::webview2::run(std::move(platform), instance.claim.get());
    CoUninitialize();
  }
  if (running != nullptr) CloseHandle(running);
  return status;
}
