#include "key_filter.h"

#include <QGuiApplication>

#include <array>
#include <utility>

namespace tamsell::shell {
namespace {

Key from_qt_key(int key) {
  switch (key) {
    case Qt::Key_F3:
      return Key::F3;
    case Qt::Key_F5:
      return Key::F5;
    case Qt::Key_F12:
      return Key::F12;
    case Qt::Key_C:
      return Key::C;
    case Qt::Key_F:
      return Key::F;
    case Qt::Key_G:
      return Key::G;
    case Qt::Key_I:
      return Key::I;
    case Qt::Key_J:
      return Key::J;
    case Qt::Key_P:
      return Key::P;
    case Qt::Key_R:
      return Key::R;
    case Qt::Key_S:
      return Key::S;
    case Qt::Key_U:
      return Key::U;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return Key::Plus;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return Key::Minus;
    case Qt::Key_0:
    case Qt::Key_ParenRight:
      return Key::Zero;
    case Qt::Key_Left:
      return Key::Left;
    case Qt::Key_Right:
      return Key::Right;
    case Qt::Key_Back:
      return Key::BrowserBack;
    case Qt::Key_Forward:
      return Key::BrowserForward;
    case Qt::Key_Refresh:
    case Qt::Key_Reload:
      return Key::BrowserRefresh;
    case Qt::Key_Search:
      return Key::BrowserSearch;
    case Qt::Key_HomePage:
      return Key::BrowserHome;
    default:
      return Key::Other;
  }
}

// X11 key codes (evdev code + 8) of the letter keys the table names, for layouts whose letters
// are not Latin.
constexpr std::array<std::pair<quint32, Key>, 11> kX11Letters{{
    {54, Key::C},
    {41, Key::F},
    {42, Key::G},
    {31, Key::I},
    {44, Key::J},
    {33, Key::P},
    {27, Key::R},
    {39, Key::S},
    {30, Key::U},
    {21, Key::Plus},
    {20, Key::Minus},
}};

Key from_x11_code(quint32 code) {
  for (const auto& [x11, key] : kX11Letters) {
    if (x11 == code) return key;
  }
  return Key::Other;
}

bool is_latin_or_digit(int key) {
  return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

}  // namespace

std::optional<KeyAction> refused_qt_key(const QKeyEvent& event, KeyRules rules) {
  const Qt::KeyboardModifiers held = event.modifiers();
  const Modifiers modifiers{.ctrl = held.testFlag(Qt::ControlModifier),
                            .shift = held.testFlag(Qt::ShiftModifier),
                            .alt = held.testFlag(Qt::AltModifier)};
  Key key = from_qt_key(event.key());
  if (key == Key::Other && (modifiers.ctrl || modifiers.alt) && !is_latin_or_digit(event.key()) &&
      QGuiApplication::platformName() == QLatin1String("xcb")) {
    key = from_x11_code(event.nativeScanCode());
  }
  return refused_key(key, modifiers, rules);
}

}  // namespace tamsell::shell
