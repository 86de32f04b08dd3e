#pragma once
// The WebView2 control filling the main window: a thin layer that turns the control's COM
// events into calls of the shell's own rules (app_page.h) and carries out their answers. Only
// the real program compiles it; the rules are tested under Wine against a stand-in view.

#include <windows.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app_page.h"
#include "runtime.h"

namespace tamsell::shell::webview2 {

class WebView final : public WebViewPort {
 public:
  // Throws std::runtime_error when the embedded front end has no start page.
  WebView(HWND parent, const PageBridge& bridge, AppPage::PostToGui post_to_gui);
  ~WebView() override;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Creates the environment, then the control, then loads the start page. Completion comes
  // later, on this thread: `failed` with the error if any step fails.
  HRESULT start(const Runtime& runtime, const std::filesystem::path& user_data,
                std::function<void(HRESULT)> failed);

  // Fits the control to the window's client area.
  void fit();
  void focus();
  AppPage& page() { return *page_; }

  std::string source() const override;
  void post_json(const std::string& json) override;

 private:
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT configure();
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT answer_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT answer_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT filter_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) const;

  HWND parent_;
  std::unique_ptr<AppPage> page_;
  std::function<void(HRESULT)> failed_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
};

}  // namespace tamsell::shell::webview2
