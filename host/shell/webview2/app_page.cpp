#include "app_page.h"

#include "accelerator_keys.h"
#include "common/bridge_protocol.h"
#include "common/content_policy.h"
#include "tamsell/build_settings.h"

namespace tamsell::shell::webview2 {

AppPage::AppPage(WebViewPort& view, const PageBridge& bridge, std::span<const EmbeddedFile> files,
                 PostToGui post_to_gui, KeyRules key_rules)
    : view_(view),
      bridge_(bridge),
      front_end_(files),
      post_to_gui_(std::move(post_to_gui)),
      key_rules_(key_rules),
      policy_(content_policy(kAppOrigin.origin, build::kServiceOrigin, build::kServiceAuthority)) {}

WebResponse AppPage::serve(std::string_view method, std::string_view uri) const {
  WebResponse response{404, "Not Found", {{"Cache-Control", "no-store"}}, {}};
  if (method != "GET") {
    response.status = 405;
    response.reason = "Method Not Allowed";
    return response;
  }
  // Only the app's origin is served (the empty path of another URL would name the start page).
  const EmbeddedFile* file = kAppOrigin.contains(uri) ? front_end_.find(kAppOrigin.path_of(uri)) : nullptr;
  if (file == nullptr) return response;
  auto contents = FrontEnd::contents(*file);
  if (!contents) {
    response.status = 500;
    response.reason = "Internal Server Error";
    return response;
  }
  response.status = 200;
  response.reason = "OK";
  response.headers = {{"Content-Type", std::string(file->mime_type)},
                      {"Content-Security-Policy", policy_},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(*contents);
  return response;
}

bool AppPage::allows(Permission permission, std::string_view uri) const {
  // Reading the clipboard: the page's own edit menu pastes with it (people paste invitation
  // codes). Location, notifications, sensors: the client layer uses none of them.
  return permission != Permission::other && kAppOrigin.contains(uri);
}

bool AppPage::refuses_key(bool key_down, UINT virtual_key, Modifiers held) const {
  return key_down && refused_accelerator(virtual_key, held, key_rules_).has_value();
}

void AppPage::on_web_message(std::string_view source, std::string_view message) {
  if (!attached_) return;
  // The reply may come from a worker of the host; the view is only touched on this thread.
  bridge_.receive(message, source, [this](std::string reply) {
    post_to_gui_([this, reply = std::move(reply)] {
      if (attached_) view_.post_json(reply);
    });
  });
}

void AppPage::send_events(const std::string& batch) {
  if (!attached_) return;
  if (auto message = bridge_.events_message(batch, view_.source())) view_.post_json(*message);
}

}  // namespace tamsell::shell::webview2
