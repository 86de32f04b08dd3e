// The claim of the running copy on Windows: the lock file in the data folder, held open with no
// sharing (it goes when the handle closes, so a killed copy leaves nothing behind; the handle
// is not inheritable, so an installer started by the copy does not keep it), and a message-only
// window that the holder serves (instance_win.h). A named mutex would be per session: the same
// user signed in twice (a second remote session) would run two copies on one roaming folder,
// and a name in a shared namespace can be taken first by another user.

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/instance_platform.h"
#include "platform/win32/handle_win.h"
#include "platform/win32/instance_win.h"
#include "platform/win32/text_win.h"

namespace tamsell::platform {
namespace {

class WinInstanceClaim final : public InstanceClaim {
 public:
  WinInstanceClaim(std::filesystem::path data_dir, std::string name)
      : data_dir_(std::move(data_dir)), name_(std::move(name)) {}

  Result<bool> try_take() override {
    if (lock_) return true;
    // The data folder may not exist before the first sign-in is saved.
    std::error_code made;
    std::filesystem::create_directories(data_dir_, made);
    if (made) return Error{made.message()};
    // No sharing at all: a second open, from any process of any session, fails while this
    // handle lives. A link in the lock file's place is opened as itself, never followed.
    win::UniqueHandle lock(CreateFileW((data_dir_ / L"instance.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                       0, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!lock) {
      const DWORD code = GetLastError();
      if (code == ERROR_SHARING_VIOLATION) return false;
      return win::error_from(code);
    }
    lock_ = std::move(lock);
    return true;
  }

  Result<InstanceReply> ask_to_show(std::chrono::milliseconds limit) override {
    HWND holder = FindWindowExW(HWND_MESSAGE, nullptr, win::kInstanceWindowClass, win::widen(name_).c_str());
    if (holder == nullptr) return Error{"the running copy does not listen"};
    // The user started this copy, so it may hand the foreground to the running one.
    DWORD holder_process = 0;
    GetWindowThreadProcessId(holder, &holder_process);
    AllowSetForegroundWindow(holder_process);
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(holder, win::show_request_message(), 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT,
                            static_cast<UINT>(limit.count()), &result) == 0) {
      const DWORD code = GetLastError();
      return code == 0 || code == ERROR_TIMEOUT ? Error{"the running copy does not answer"}
                                                : win::error_from(code);
    }
    if (static_cast<LRESULT>(result) == win::kShownResult) return InstanceReply::shown;
    if (static_cast<LRESULT>(result) == win::kExitingResult) return InstanceReply::exiting;
    return Error{"the running copy answered nothing usable"};
  }

  std::string endpoint() const override { return name_; }

 private:
  std::filesystem::path data_dir_;
  std::string name_;
  win::UniqueHandle lock_;
};

}  // namespace

// The options are a sink shared with the POSIX claim, which keeps them (its socket's folder); a
// named mutex needs none.
Result<std::unique_ptr<InstanceClaim>> make_instance_claim(
    const std::filesystem::path& data_dir, std::string_view key,
    InstanceOptions /*options*/) {  // NOLINT(performance-unnecessary-value-param)
  if (data_dir.empty()) return Error{"no data folder to claim"};
  return std::unique_ptr<InstanceClaim>(
      std::make_unique<WinInstanceClaim>(data_dir, "ru.hollowbright.tamsell.instance-" + std::string(key)));
}

namespace win {

UINT show_request_message() {
  static const UINT message = RegisterWindowMessageW(L"ru.hollowbright.tamsell.show");
  return message;
}

Result<std::unique_ptr<InstanceWindow>> InstanceWindow::create(const std::string& endpoint,
                                                               std::function<bool()> on_show) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &InstanceWindow::window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = kInstanceWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return last_error();

  std::unique_ptr<InstanceWindow> window(new InstanceWindow(std::move(on_show)));
  window->hwnd_ = CreateWindowExW(0, kInstanceWindowClass, widen(endpoint).c_str(), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, module, window.get());
  if (window->hwnd_ == nullptr) return last_error();
  return window;
}

InstanceWindow::~InstanceWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

LRESULT CALLBACK InstanceWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == show_request_message()) {
    auto* self = reinterpret_cast<InstanceWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return 0;
    return self->on_show_() ? kShownResult : kExitingResult;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace win
}  // namespace tamsell::platform
