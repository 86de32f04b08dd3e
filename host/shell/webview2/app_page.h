#pragma once
// The Windows shell's own rules for the web view, without COM: what the view is set to, how
// the front end is served under the app's virtual origin (with the content policy as a
// response header), which pages may navigate or use camera and microphone, which keys are
// refused, and the bridge over web messages. The COM layer (web_view.cpp) hands the control's
// events here; tests hand them from a stand-in view.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_origin.h"
#include "common/front_end.h"
#include "common/refused_keys.h"

namespace tamsell::shell {
class PageBridge;
}

namespace tamsell::shell::webview2 {

// The virtual origin of the front end. The .invalid name can never resolve, so no request to
// it leaves the machine even if one escaped the shell.
inline constexpr AppOrigin kAppOrigin{"https://app.tamsell.invalid"};

// What the rules need of the web view control.
class WebViewPort {
 public:
  virtual ~WebViewPort() = default;
  // The URL of the document the view shows now ("" when none).
  virtual std::string source() const = 0;
  // Posts one message to the page, which receives it parsed.
  virtual void post_json(const std::string& json) = 0;
};

// The control's settings the app's window wants.
struct ViewSettings {
  bool status_bar = false;
  bool zoom_control = false;  // the layout is made for 100 %
  bool web_messages = true;
  // The browser's own menu: off. The page shows its own cut/copy/paste menu in text fields.
  bool default_context_menus = false;
  bool developer_tools = false;
};

struct WebResponse {
  int status = 404;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

enum class Permission : std::uint8_t { camera, microphone, clipboard_read, other };

class AppPage {
 public:
  using PostToGui = std::function<void(std::function<void()>)>;

  // Throws std::runtime_error when the front end has no start page. `post_to_gui` runs a
  // task on this thread later (answers of the host's workers come back through it).
  AppPage(WebViewPort& view, const PageBridge& bridge, std::span<const EmbeddedFile> files,
          PostToGui post_to_gui, KeyRules key_rules);

  ViewSettings settings() const { return {.developer_tools = key_rules_.developer_tools}; }
  std::string start_page() const { return kAppOrigin.start_page(); }

  WebResponse serve(std::string_view method, std::string_view uri) const;
  // A page may show in the window only from the app's origin (a dropped file, a link that
  // escaped the page, another site: refused).
  bool allows_navigation(std::string_view uri) const { return kAppOrigin.contains(uri); }
  bool allows(Permission permission, std::string_view uri) const;
  // True when the key pressed is one the app refuses (a key-up or repeat refuses nothing new).
  bool refuses_key(bool key_down, UINT virtual_key, Modifiers held) const;

  // A web message from the document at `source`; its answer is posted back on this thread.
  void on_web_message(std::string_view source, std::string_view message);
  // Sends one event batch, if the page shown is the app's own.
  void send_events(const std::string& batch);
  // The program is ending: nothing more reaches the page.
  void detach() { attached_ = false; }

 private:
  WebViewPort& view_;
  const PageBridge& bridge_;
  FrontEnd front_end_;
  PostToGui post_to_gui_;
  KeyRules key_rules_;
  std::string policy_;
  bool attached_ = true;
};

}  // namespace tamsell::shell::webview2
