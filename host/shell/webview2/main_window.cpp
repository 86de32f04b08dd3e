#include "main_window.h"

#include <stdexcept>

#include "tray.h"

namespace tamsell::shell::webview2 {
namespace {

constexpr wchar_t kClassName[] = L"TamsellMainWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// The whole window's size for a client area of `client`.
SIZE outer_size(SIZE client) {
  RECT rect{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&rect, kStyle, FALSE, kExStyle);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;  // replaced per window, see the constructor
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(32512));  // the program's icon group
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));   // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // a second window of the class finds it registered
}

}  // namespace

MainWindow::MainWindow(Handlers handlers) : handlers_(std::move(handlers)) {
  register_class();
  const SIZE size = outer_size(kStartSize);
  hwnd_ =
      CreateWindowExW(kExStyle, kClassName, L"Tamsell — звонки с друзьями", kStyle, CW_USEDEFAULT,
                      CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) throw std::runtime_error("cannot create the main window");
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::window_proc));
}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    DestroyWindow(hwnd_);
  }
}

void MainWindow::show_at_start() {
  const SIZE size = outer_size(kStartSize);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + (work.right - work.left - size.cx) / 2;
  const int y = work.top + (work.bottom - work.top - size.cy) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // Title-bar button, Alt+F4 and other programs' close messages all arrive here.
      if (handlers_.close_requested && handlers_.close_requested()) return 0;
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    case WM_GETMINMAXINFO: {
      const SIZE minimum = outer_size(kMinimumSize);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_SIZE:
      if (handlers_.resized) handlers_.resized();
      break;
    case kEventsReady:
      if (handlers_.events_ready) handlers_.events_ready();
      return 0;
    case kTrayMessage:
      if (handlers_.tray) handlers_.tray(lparam);
      return 0;
    default:
      // A registered message has no constant to switch on.
      if (message == taskbar_created_message() && message != 0) {
        if (handlers_.taskbar_created) handlers_.taskbar_created();
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace tamsell::shell::webview2
