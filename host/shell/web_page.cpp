#include "web_page.h"

#include "app_scheme.h"

namespace tamsell::shell {

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::answer_permission);
}

bool WebPage::grants(const QUrl& origin, Feature feature) {
  if (!is_app_origin(origin)) return false;
  switch (feature) {
    case MediaAudioCapture:
    case MediaVideoCapture:
    case MediaAudioVideoCapture:
    case DesktopVideoCapture:
    case DesktopAudioVideoCapture:
      return true;
    default:
      // Location, notifications, pointer lock: the client layer uses none of them.
      return false;
  }
}

void WebPage::answer_permission(const QUrl& origin, Feature feature) {
  setFeaturePermission(origin, feature,
                       grants(origin, feature) ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace tamsell::shell
