#pragma once
// The Windows side of the instance claim that the shell needs: the running copy listens on a
// message-only window named after the claim's endpoint; a new start finds it and sends it a
// registered message, whose result is the answer.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace tamsell::platform::win {

inline constexpr wchar_t kInstanceWindowClass[] = L"ru.hollowbright.tamsell.instance";
inline constexpr LRESULT kShownResult = 1;
inline constexpr LRESULT kExitingResult = 2;

// The message that asks the running copy to show itself (the same number in every process).
UINT show_request_message();

class InstanceWindow {
 public:
  // On the calling thread, which must run a message loop (the GUI thread). `on_show` answers
  // one new start: true when the window was shown, false while this copy is ending.
  static Result<std::unique_ptr<InstanceWindow>> create(const std::string& endpoint,
                                                        std::function<bool()> on_show);
  ~InstanceWindow();
  InstanceWindow(const InstanceWindow&) = delete;
  InstanceWindow& operator=(const InstanceWindow&) = delete;

 private:
  explicit InstanceWindow(std::function<bool()> on_show) : on_show_(std::move(on_show)) {}
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  std::function<bool()> on_show_;
  HWND hwnd_ = nullptr;
};

}  // namespace tamsell::platform::win
