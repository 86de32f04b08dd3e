#pragma once
// The main window as Win32 sees it: title, size and position, what a close request does, and
// the messages other parts of the shell route through it (event batches, the tray).

#include <windows.h>

#include <functional>
#include <memory>

namespace tamsell::shell::webview2 {

class MainWindow {
 public:
  struct Handlers {
    std::function<bool()> close_requested;  // true vetoes the close (the window was hidden)
    std::function<void()> resized;          // the client area changed size
    std::function<void()> events_ready;     // a turn of the event batcher is due
    std::function<void(LPARAM)> tray;       // a notification of the tray icon
    std::function<void()> taskbar_created;  // Explorer (re)created the taskbar
  };

  // The window exists, hidden, once this returns; throws std::runtime_error otherwise.
  explicit MainWindow(Handlers handlers);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  // 1280 × 820 client area, centred on the primary screen's work area, shown and focused.
  void show_at_start();

  static constexpr UINT kEventsReady = WM_APP + 1;
  static constexpr UINT kTrayMessage = WM_APP + 2;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  Handlers handlers_;
  HWND hwnd_ = nullptr;
};

// Client-area sizes of the main window, in logical pixels.
inline constexpr SIZE kStartSize{1280, 820};
inline constexpr SIZE kMinimumSize{800, 650};

}  // namespace tamsell::shell::webview2
