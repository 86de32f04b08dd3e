#pragma once
// The app's own URL scheme: tamsell://app/… serves the embedded front end. A secure scheme
// with host syntax, so the page is a secure context with the origin tamsell://app.

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "common/app_origin.h"
#include "common/front_end.h"

class QWebEngineUrlRequestJob;

namespace tamsell::shell {

inline constexpr char kAppScheme[] = "tamsell";
// The build names the same origin in the page's content policy (CMakeLists.txt).
inline constexpr AppOrigin kAppOrigin{TAMSELL_APP_ORIGIN};

// tamsell://app/index.html
QUrl start_page();
// True for a URL of the app's own origin (scheme tamsell, host app, no port, no user).
bool is_app_origin(const QUrl& url);

// Must run before the QApplication exists.
void register_app_scheme();

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // Throws std::runtime_error when the embedded front end has no start page.
  explicit AppSchemeHandler(QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  FrontEnd front_end_;
};

}  // namespace tamsell::shell
