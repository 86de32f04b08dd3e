#include "web_page.h"

#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "app_scheme.h"

namespace tamsell::shell {

namespace {

// Stands in for a window the page asked for: refuses every navigation and removes itself once
// its renderer has answered. A window that keeps its opener runs on the opener's renderer
// thread, and a debugger that holds new windows at their start (DevTools' auto-attach) holds
// that thread too; a window destroyed before the debugger lets it go leaves the asking page
// frozen for good. The answer to a script comes only once the window runs.
class RefusedWindow final : public QWebEnginePage {
 public:
  RefusedWindow(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // Queued: Qt hands the new window's contents to this page after createWindow returns.
    QTimer::singleShot(0, this, [this] {
      runJavaScript(QString(), QWebEngineScript::ApplicationWorld,
                    [this](const QVariant&) { deleteLater(); });
    });
  }

 protected:
  bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override { return false; }
};

}  // namespace

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::answer_permission);
  // Script without a user gesture cannot even ask: window.open answers null at once.
  settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  // The page's own edit menu pastes into text fields (people paste invitation codes): the
  // paste command needs both.
  settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
  // With a gesture Qt lets the window be made, and createWindow refuses it. Page code should
  // not see even that window: window.open answers null in the page and in every frame of it.
  // Qt runs a frame's scripts from a task it posts after the frame's document commits, so the
  // lock reaches an empty frame late or not at all, and the code that makes one can take the
  // frame's own window.open: the window it asks for is made and refused as above. The policy
  // refuses every frame that loads anything.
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

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (is_main_frame && !is_app_origin(url)) return false;
  return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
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
