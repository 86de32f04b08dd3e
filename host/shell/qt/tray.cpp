#include "tray.h"

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "core/host.h"

namespace tamsell::shell {

namespace {

constexpr int kIconSide = 32;

struct MenuEntry {
  const char* id;
  const char* text;
};
constexpr MenuEntry kEntries[] = {{"show", "Показать Tamsell"}, {"exit", "Выйти"}};

}  // namespace

std::optional<std::string> setup_tray(QObject* owner, const TrayHandlers& handlers,
                                      const std::function<void(QSystemTrayIcon*)>& created) {
  // The menu is a top-level widget, so it cannot take `owner` as its parent; the icon's
  // destruction takes it along.
  auto* menu = new QMenu();
  for (const auto& entry : kEntries) {
    QAction* action = menu->addAction(QString::fromUtf8(entry.text));
    if (action == nullptr) return std::string("cannot create the menu item ") + entry.id;
    const std::string id = entry.id;
    QObject::connect(action, &QAction::triggered, owner, [on_menu = handlers.on_menu, id] { on_menu(id); });
  }

  const std::vector<std::uint8_t> pixels = draw_tray_image();
  if (pixels.size() != static_cast<std::size_t>(kIconSide) * kIconSide * 4) {
    delete menu;
    return "the tray image has " + std::to_string(pixels.size()) + " bytes, not 4096";
  }
  const QImage image =
      QImage(pixels.data(), kIconSide, kIconSide, qsizetype{kIconSide} * 4, QImage::Format_RGBA8888).copy();
  if (image.isNull()) {
    delete menu;
    return "cannot create the tray image";
  }

  auto* tray = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image)), owner);
  QObject::connect(tray, &QObject::destroyed, menu, [menu] { delete menu; });
  tray->setToolTip(QStringLiteral("Tamsell — звонки с друзьями"));
  tray->setContextMenu(menu);
  // The icon has no click action of its own: a left click opens the same menu as a right one.
  QObject::connect(tray, &QSystemTrayIcon::activated, menu, [menu](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
  });
  QObject::connect(tray, &QSystemTrayIcon::messageClicked, owner,
                   [on_clicked = handlers.on_message_clicked] { on_clicked(); });
  tray->show();
  created(tray);
  return std::nullopt;
}

}  // namespace tamsell::shell
