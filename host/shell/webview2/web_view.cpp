#include "web_view.h"

#include <shlwapi.h>

#include "accelerator_keys.h"
#include "com_callback.h"
#include "common/bridge_protocol.h"
#include "common/content_policy.h"
#include "platform/win32/text_win.h"
#include "shell/common/embedded_files.h"
#include "tamsell/build_settings.h"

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

WebView::WebView(HWND parent, Host& host, std::function<void(std::function<void()>)> post_to_gui)
    : parent_(parent),
      host_(&host),
      post_to_gui_(std::move(post_to_gui)),
      front_end_(embedded_files()),
      policy_header_(
          widen(content_policy(kAppOrigin.origin, build::kServiceOrigin, build::kServiceAuthority))) {}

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
    hr = view_->Navigate(widen(kAppOrigin.start_page()).c_str());
  }
  if (FAILED(hr)) failed_(hr);
  return S_OK;
}

HRESULT WebView::configure() {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = view_->get_Settings(&settings);
  if (FAILED(hr)) return hr;
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);  // the layout is made for 100 %
  settings->put_IsWebMessageEnabled(TRUE);
  // An application's window, not a browser's: the page shows its own edit menu in text fields,
  // and developer tools open only in a developer's run or build.
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreDevToolsEnabled(key_rules_.developer_tools ? TRUE : FALSE);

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
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoText uri;
            if (FAILED(args->get_Uri(uri.out())) || !kAppOrigin.contains(uri.utf8())) {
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

  int status = 404;
  const wchar_t* reason = L"Not Found";
  std::wstring headers = L"Cache-Control: no-store";
  ComPtr<IStream> body;
  const EmbeddedFile* file =
      method.utf8() == "GET" ? front_end_.find(kAppOrigin.path_of(uri.utf8())) : nullptr;
  if (method.utf8() != "GET") {
    status = 405;
    reason = L"Method Not Allowed";
  } else if (file != nullptr) {
    if (const auto contents = FrontEnd::contents(*file)) {
      body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(contents->data()),
                                    static_cast<UINT>(contents->size())));
      status = 200;
      reason = L"OK";
      headers = L"Content-Type: " + widen(std::string(file->mime_type)) + L"\r\nContent-Security-Policy: " +
                policy_header_ + L"\r\nX-Content-Type-Options: nosniff\r\n" + headers;
    } else {
      status = 500;
      reason = L"Internal Server Error";
    }
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  hr = environment_->CreateWebResourceResponse(body.Get(), status, reason, headers.c_str(), &response);
  if (FAILED(hr)) return hr;
  return args->put_Response(response.Get());
}

bool WebView::showing_app() const {
  CoText source;
  return view_ && SUCCEEDED(view_->get_Source(source.out())) && kAppOrigin.contains(source.utf8());
}

HRESULT WebView::answer_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoText source, message;
  if (FAILED(args->get_Source(source.out())) || FAILED(args->TryGetWebMessageAsString(message.out())))
    return S_OK;
  // The reply may come from the host's worker; the view is only touched on this thread.
  answer_web_message(host_, message.utf8(), kAppOrigin.contains(source.utf8()), [this](std::string reply) {
    post_to_gui_([this, reply = std::move(reply)] {
      if (view_) view_->PostWebMessageAsJson(widen(reply).c_str());
    });
  });
  return S_OK;
}

HRESULT WebView::filter_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) const {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  // Alt combinations arrive as system keys; key-ups act on nothing.
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
    return S_OK;
  }
  if (refused_accelerator(key, modifiers_held(), key_rules_)) args->put_Handled(TRUE);
  return S_OK;
}

HRESULT WebView::answer_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  CoText uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_Uri(uri.out());
  args->get_PermissionKind(&kind);
  const bool media =
      kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE || kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  // Reading the clipboard: the page's own edit menu pastes with it (people paste invitation
  // codes). Location, notifications, sensors: the client layer uses none of them.
  const bool allowed = media || kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ;
  return args->put_State(allowed && kAppOrigin.contains(uri.utf8()) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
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

void WebView::send_events(const std::string& batch) {
  if (showing_app()) view_->PostWebMessageAsJson(widen(event_batch_message(batch)).c_str());
}

}  // namespace tamsell::shell::webview2
