#include "web_view.h"

#include <shlwapi.h>

#include "accelerator_keys.h"
#include "com_callback.h"
#include "platform/win32/text_win.h"
#include "shell/common/embedded_files.h"

namespace tamsell::shell::webview2 {
namespace {

using Microsoft::WRL::ComPtr;
using platform::win::narrow;
using platform::win::widen;

// Text the runtime allocated, freed with it.
class CoText {
 public:
  ~CoText() { CoTaskMemFree(text_); }
  LPWSTR* out() { return &text_; }
  std::string utf8() const { return text_ == nullptr ? std::string() : narrow(text_); }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace

WebView::WebView(HWND parent, const PageBridge& bridge, AppPage::PostToGui post_to_gui)
    : parent_(parent),
      page_(std::make_unique<AppPage>(*this, bridge, embedded_files(), std::move(post_to_gui),
                                      KeyRules{.developer_tools = developer_tools_allowed()})) {}

WebView::~WebView() {
  if (controller_) controller_->Close();
}

HRESULT WebView::start(const Runtime& runtime, const std::filesystem::path& user_data,
                       std::function<void(HRESULT)> failed) {
  failed_ = std::move(failed);
  auto done = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Environment* environment) {
        return on_environment(result, environment);
      });
  // No browser folder of our own: the runtime installed on the system is used.
  return runtime.create_environment(nullptr, user_data.c_str(), nullptr, done.Get());
}

HRESULT WebView::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) {
    failed_(FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  environment_ = environment;
  auto done = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this](HRESULT r, ICoreWebView2Controller* controller) { return on_controller(r, controller); });
  const HRESULT hr = environment_->CreateCoreWebView2Controller(parent_, done.Get());
  if (FAILED(hr)) failed_(hr);
  return S_OK;
}

HRESULT WebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  HRESULT hr = FAILED(result) ? result : (controller == nullptr ? E_FAIL : S_OK);
  if (SUCCEEDED(hr)) {
    controller_ = controller;
    hr = controller_->get_CoreWebView2(&view_);
  }
  if (SUCCEEDED(hr)) hr = configure();
  if (SUCCEEDED(hr)) {
    fit();
    focus();
    hr = view_->Navigate(widen(page_->start_page()).c_str());
  }
  if (FAILED(hr)) failed_(hr);
  return S_OK;
}

HRESULT WebView::configure() {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = view_->get_Settings(&settings);
  if (FAILED(hr)) return hr;
  const ViewSettings wanted = page_->settings();
  settings->put_IsStatusBarEnabled(wanted.status_bar ? TRUE : FALSE);
  settings->put_IsZoomControlEnabled(wanted.zoom_control ? TRUE : FALSE);
  settings->put_IsWebMessageEnabled(wanted.web_messages ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(wanted.default_context_menus ? TRUE : FALSE);
  settings->put_AreDevToolsEnabled(wanted.developer_tools ? TRUE : FALSE);

  EventRegistrationToken token{};
  // This SDK has no switch for the browser's own keys: they are refused as they arrive.
  hr = controller_->add_AcceleratorKeyPressed(
      callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return filter_key(args);
          })
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  const std::wstring filter = widen(std::string(kAppOrigin.origin) + "/*");
  hr = view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) return hr;
  hr = view_->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view_->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return answer_message(args);
          })
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view_->add_PermissionRequested(
      callback<ICoreWebView2PermissionRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return answer_permission(args);
          })
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  // The window shows the app and nothing else: no other page in it, no window of its own.
  hr = view_->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoText uri;
            if (FAILED(args->get_Uri(uri.out())) || !page_->allows_navigation(uri.utf8())) {
              args->put_Cancel(TRUE);
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  return view_->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
}

HRESULT WebView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  HRESULT hr = args->get_Request(&request);
  if (FAILED(hr)) return hr;
  CoText uri, method;
  request->get_Uri(uri.out());
  request->get_Method(method.out());
  const WebResponse answer = page_->serve(method.utf8(), uri.utf8());

  std::wstring headers;
  for (const auto& [name, value] : answer.headers) {
    if (!headers.empty()) headers += L"\r\n";
    headers += widen(name) + L": " + widen(value);
  }
  ComPtr<IStream> body;
  if (answer.status == 200) {
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                  static_cast<UINT>(answer.body.size())));
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  hr = environment_->CreateWebResourceResponse(body.Get(), answer.status, widen(answer.reason).c_str(),
                                               headers.c_str(), &response);
  if (FAILED(hr)) return hr;
  return args->put_Response(response.Get());
}

std::string WebView::source() const {
  CoText source;
  if (!view_ || FAILED(view_->get_Source(source.out()))) return {};
  return source.utf8();
}

void WebView::post_json(const std::string& json) {
  if (view_) view_->PostWebMessageAsJson(widen(json).c_str());
}

HRESULT WebView::answer_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoText source, message;
  if (FAILED(args->get_Source(source.out())) || FAILED(args->TryGetWebMessageAsString(message.out())))
    return S_OK;
  page_->on_web_message(source.utf8(), message.utf8());
  return S_OK;
}

HRESULT WebView::filter_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) const {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  // Alt combinations arrive as system keys.
  const bool down =
      kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  if (page_->refuses_key(down, key, modifiers_held())) args->put_Handled(TRUE);
  return S_OK;
}

HRESULT WebView::answer_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  CoText uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_Uri(uri.out());
  args->get_PermissionKind(&kind);
  Permission permission = Permission::other;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA) permission = Permission::camera;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) permission = Permission::microphone;
  if (kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) permission = Permission::clipboard_read;
  return args->put_State(page_->allows(permission, uri.utf8()) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                               : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void WebView::fit() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(parent_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

}  // namespace tamsell::shell::webview2
