#include "web_page.h"

#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "app_scheme.h"

namespace tamsell::shell {

namespace {

// Stands in for a window the page asked for: refuses every navigation and removes itself.
class RefusedWindow final : public QWebEnginePage {
 public:
  RefusedWindow(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QTimer::singleShot(0, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override { return false; }
};

}  // namespace

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::answer_permission);
  // Script without a user gesture cannot even ask: window.open answers null at once.
  settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  // With a gesture, a window.open that keeps its opener leaves the asking page waiting for
  // good, whatever createWindow answers. So no frame may ask: not the page, and not a frame
  // of it (an empty one is of the page's own origin and has a window.open of its own). Qt
  // hands a new frame its scripts only once the frame exists, so an empty frame's first
  // document can still slip through; the policy refuses every frame that loads anything.
  QWebEngineScript no_windows;
  no_windows.setName(QStringLiteral("tamsell-no-windows"));
  no_windows.setInjectionPoint(QWebEngineScript::DocumentCreation);
  no_windows.setWorldId(QWebEngineScript::MainWorld);
  no_windows.setRunsOnSubFrames(true);
  no_windows.setSourceCode(QStringLiteral(
      "Object.defineProperty(window, 'open', { value: () => null, writable: false, configurable: false });"));
  scripts().insert(no_windows);
}

QWebEnginePage* WebPage::createWindow(WebWindowType) { return new RefusedWindow(profile(), this); }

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
