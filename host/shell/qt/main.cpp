// Tamsell on Linux: the desktop host in a Qt WebEngine window.

#include <QApplication>
#include <QtGlobal>

#include "app_scheme.h"
#include "common/desktop_app.h"
#include "common/instance_start.h"
#include "engine_switches.h"
#include "platform/allocator.h"
#include "platform/platform.h"
#include "qt_backend.h"
#include "tamsell/build_settings.h"

namespace {

// The page is composited in software and drawn by Qt Quick's software renderer, with no GL
// loaded into the program at all. A call's pages (a few video tiles and a panel) need no GPU,
// and the GL path (Mesa's software rasteriser on a machine without a driver, a GPU driver's
// mappings otherwise) cost the program's own process 50-60 MiB more in a 4-party call
// (bench/program-bench.sh call). A value the user set wins.
void prefer_software_rendering() {
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

// Read by the engine when it starts, with the switches a user or a test gave.
void set_engine_switches() {
  const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string merged = tamsell::shell::with_engine_features(given.toStdString());
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(merged));
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, and in the environment the web engine's helpers inherit.
  tamsell::platform::tune_allocator();

  // Before anything touches the user's folders (even the display's shader cache): a copy
  // already running on the same data shows itself instead.
  auto platform = tamsell::platform::make_platform();
  tamsell::shell::InstanceStart instance = tamsell::shell::start_instance(*platform);
  if (instance.exit_status) return *instance.exit_status;

  // Custom schemes are fixed before Chromium starts, i.e. before the application exists.
  tamsell::shell::register_app_scheme();
  prefer_software_rendering();
  set_engine_switches();

  QApplication app(argc, argv);
  // Names the per-user folders (web storage beside the saved session), as the identifier does
  // on Windows. No display name: Qt would append it to the window title.
  QCoreApplication::setApplicationName(tamsell::build::kIdentifier);
  QCoreApplication::setApplicationVersion(tamsell::build::kVersion);
  QGuiApplication::setQuitOnLastWindowClosed(false);  // closing the window only hides it

  tamsell::shell::QtBackend backend(app);
  return tamsell::shell::run_desktop_app(backend, std::move(platform), instance.claim.get(),
                                         tamsell::shell::program_host_options());
}
