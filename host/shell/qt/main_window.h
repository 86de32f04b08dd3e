#pragma once
// The main window: the web view and what a close request does to it.

#include <QWidget>

#include <functional>

#include "common/refused_keys.h"

class QWebEngineView;
class QWebEnginePage;

namespace tamsell::shell {

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // `page` is shown in the window's view and owned by the window.
  explicit MainWindow(QWebEnginePage* page);

  // Asked on every close request; true vetoes the close (the handler has hidden the window).
  void set_close_handler(std::function<bool()> handler) { close_handler_ = std::move(handler); }

  // 1280 × 820 centred on the screen, shown and focused.
  void show_at_start();
  QWebEnginePage* page() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWebEngineView* view_;
  std::function<bool()> close_handler_;
  bool focus_when_exposed_ = false;
  KeyRules key_rules_{.developer_tools = developer_tools_allowed()};
};

}  // namespace tamsell::shell
