// Tamsell on Linux: the desktop host in a Qt WebEngine window.

#include <QApplication>

#include "app_scheme.h"
#include "platform/allocator.h"
#include "shell_app.h"
#include "tamsell/build_settings.h"

int main(int argc, char** argv) {
  // Before any thread exists, and in the environment the web engine's helpers inherit.
  tamsell::platform::tune_allocator();

  // Custom schemes are fixed before Chromium starts, i.e. before the application exists.
  tamsell::shell::register_app_scheme();

  QApplication app(argc, argv);
  // Names the per-user folders (web storage beside the saved session), as the identifier does
  // on Windows. No display name: Qt would append it to the window title.
  QCoreApplication::setApplicationName(tamsell::build::kIdentifier);
  QCoreApplication::setApplicationVersion(tamsell::build::kVersion);
  QGuiApplication::setQuitOnLastWindowClosed(false);  // closing the window only hides it

  return tamsell::shell::run(app);
}
