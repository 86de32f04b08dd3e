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

 private:
  void answer_permission(const QUrl& origin, Feature feature);
};

}  // namespace tamsell::shell
