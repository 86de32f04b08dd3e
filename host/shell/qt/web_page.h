#pragma once
// The page of the main window: media and screen capture only for the app's own origin.

#include <QWebEnginePage>

namespace tamsell::shell {

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, QObject* parent);

  // Whether a permission request of `origin` for `feature` is granted.
  static bool grants(const QUrl& origin, Feature feature);

 protected:
  // The program has one window. A new one asked for by the page (a link with a target, a
  // script) gets a page that loads nothing, is never shown, and goes away once it has run.
  QWebEnginePage* createWindow(WebWindowType type) override;
  // The window shows the app and nothing else: a main-frame navigation anywhere else (a
  // dropped file, a link that escaped the page) is refused.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

 private:
  void answer_permission(const QUrl& origin, Feature feature);
};

}  // namespace tamsell::shell
