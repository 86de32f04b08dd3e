#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include "key_filter.h"

namespace tamsell::shell {

namespace {

// Browser input the app refuses: the shared table's keys (reload, developer tools, print,
// find, zoom, history), and zoom by wheel or pinch (the client's layout is made for 100 %).
bool is_refused_input(const QEvent* event, KeyRules rules) {
  switch (event->type()) {
    case QEvent::Wheel:
      return static_cast<const QWheelEvent*>(event)->modifiers().testFlag(Qt::ControlModifier);
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
      return refused_qt_key(*static_cast<const QKeyEvent*>(event), rules).has_value();
    case QEvent::NativeGesture:
      return static_cast<const QNativeGestureEvent*>(event)->gestureType() == Qt::ZoomNativeGesture;
    default:
      return false;
  }
}

}  // namespace

MainWindow::MainWindow(QWebEnginePage* page) : view_(new QWebEngineView(this)) {
  setWindowTitle(QStringLiteral("Tamsell — звонки с друзьями"));
  setMinimumSize(800, 650);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  page->setParent(view_);
  view_->setPage(page);
  // No browser menu: the page shows its own cut/copy/paste menu in text fields. No drops: a
  // dropped file would reach the page or open in the window.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setAcceptDrops(false);
  setAcceptDrops(false);

  // Chromium's render widget is created and replaced by the view; the filter on the whole
  // application catches input wherever it lands inside this window.
  qApp->installEventFilter(this);
}

void MainWindow::show_at_start() {
  resize(1280, 820);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = geometry();
    area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());
  }
  // Keyboard input goes to the page, not to the window around it.
  view_->setFocus();
  show();
  raise();
  activateWindow();
  // Without a window manager (X11 kiosk, test display) focusing a window that is not mapped
  // yet does nothing: ask again once it is on screen.
  focus_when_exposed_ = true;
}

QWebEnginePage* MainWindow::page() const { return view_->page(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (close_handler_ && close_handler_()) {
    event->ignore();
  } else {
    event->accept();
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (focus_when_exposed_ && event->type() == QEvent::Expose && watched == windowHandle() &&
      windowHandle()->isExposed()) {
    focus_when_exposed_ = false;
    QTimer::singleShot(0, this, [this] { activateWindow(); });
  }
  if (watched->isWidgetType() && is_refused_input(event, key_rules_)) {
    const auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() == this) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tamsell::shell
