#include "accelerator_keys.h"

namespace tamsell::shell::webview2 {

Key key_from_virtual_key(UINT virtual_key) {
  switch (virtual_key) {
    case VK_F3:
      return Key::F3;
    case VK_F5:
      return Key::F5;
    case VK_F12:
      return Key::F12;
    case 'C':
      return Key::C;
    case 'F':
      return Key::F;
    case 'G':
      return Key::G;
    case 'I':
      return Key::I;
    case 'J':
      return Key::J;
    case 'P':
      return Key::P;
    case 'R':
      return Key::R;
    case 'S':
      return Key::S;
    case 'U':
      return Key::U;
    case VK_OEM_PLUS:
    case VK_ADD:
      return Key::Plus;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      return Key::Minus;
    case '0':
    case VK_NUMPAD0:
      return Key::Zero;
    case VK_LEFT:
      return Key::Left;
    case VK_RIGHT:
      return Key::Right;
    case VK_BROWSER_BACK:
      return Key::BrowserBack;
    case VK_BROWSER_FORWARD:
      return Key::BrowserForward;
    case VK_BROWSER_REFRESH:
      return Key::BrowserRefresh;
    case VK_BROWSER_SEARCH:
      return Key::BrowserSearch;
    case VK_BROWSER_HOME:
      return Key::BrowserHome;
    default:
      return Key::Other;
  }
}

Modifiers modifiers_held() {
  const auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
  return {.ctrl = down(VK_CONTROL), .shift = down(VK_SHIFT), .alt = down(VK_MENU)};
}

std::optional<KeyAction> refused_accelerator(UINT virtual_key, Modifiers modifiers, KeyRules rules) {
  return refused_key(key_from_virtual_key(virtual_key), modifiers, rules);
}

}  // namespace tamsell::shell::webview2
