// Tamsell on Windows: the desktop host in a WebView2 window.
#include <windows.h>

#include <memory>

#include "common/desktop_app.h"
#include "common/instance_start.h"
#include "platform/platform.h"
#include "win_backend.h"

namespace {

// Every copy of the program holds this while it runs; the installer waits until no copy holds
// it before replacing the files. The instance claim (common/instance_start.h) is what keeps
// one copy per user and data folder.
constexpr wchar_t kRunningMarker[] = L"Local\\ru.hollowbright.tamsell.running";

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything touches the user's data: a copy already running on it shows itself instead.
  auto platform = tamsell::platform::make_platform();
  tamsell::shell::InstanceStart instance = tamsell::shell::start_instance(*platform);
  if (instance.exit_status) return *instance.exit_status;

  HANDLE running = CreateMutexW(nullptr, FALSE, kRunningMarker);
  int status = 1;
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    {
      tamsell::shell::webview2::WinBackend backend;
      status = tamsell::shell::run_desktop_app(backend, std::move(platform), instance.claim.get(),
                                               tamsell::shell::program_host_options());
    }
    CoUninitialize();
  }
  if (running != nullptr) CloseHandle(running);
  return status;
}
