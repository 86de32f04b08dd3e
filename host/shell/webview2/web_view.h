#pragma once
// The WebView2 control filling the main window: the front end served under the app's virtual
// https origin with the content policy as a response header, the bridge over web messages
// (answered for the app's own page only), camera and microphone for that page only, and no
// navigation or new window away from it.

#include <windows.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/app_origin.h"
#include "common/front_end.h"
#include "common/refused_keys.h"
#include "runtime.h"

namespace tamsell {
class Host;
}

namespace tamsell::shell::webview2 {

// The virtual origin of the front end. The .invalid name can never resolve, so no request to
// it leaves the machine even if one escaped the shell.
inline constexpr AppOrigin kAppOrigin{"https://app.tamsell.invalid"};

class WebView {
 public:
  // Throws std::runtime_error when the embedded front end has no start page. `post_to_gui`
  // runs a task on this thread later (answers of the host's worker come back through it).
  WebView(HWND parent, Host& host, std::function<void(std::function<void()>)> post_to_gui);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Creates the environment, then the control, then loads the start page. Completion comes
  // later, on this thread: `failed` with the error if any step fails.
  HRESULT start(const Runtime& runtime, const std::filesystem::path& user_data,
                std::function<void(HRESULT)> failed);

  // Fits the control to the window's client area.
  void fit();
  void focus();
  // Sends one event batch to the page, if the page is the app's own.
  void send_events(const std::string& batch);
  // The host is ending: no further commands reach it.
  void detach_host() { host_ = nullptr; }

 private:
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT configure();
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT answer_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT answer_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT filter_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) const;
  bool showing_app() const;

  HWND parent_;
  Host* host_;
  std::function<void(std::function<void()>)> post_to_gui_;
  FrontEnd front_end_;
  std::wstring policy_header_;
  std::function<void(HRESULT)> failed_;
  KeyRules key_rules_{.developer_tools = developer_tools_allowed()};
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
};

}  // namespace tamsell::shell::webview2
