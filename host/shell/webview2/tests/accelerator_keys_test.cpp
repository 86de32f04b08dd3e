// The browser keys refused in the web view's accelerator-key event, as Win32 reports them:
// virtual keys (the physical letter key, whatever the layout) and the held modifiers.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include "accelerator_keys.h"

namespace tamsell::shell::webview2 {
namespace {

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr Modifiers kAlt{.alt = true};

TEST(AcceleratorKeys, BrowserKeysAreRefusedAndEditingKeysPass) {
  struct Case {
    const char* name;
    UINT key;
    Modifiers modifiers;
    std::optional<KeyAction> refused;
  };
  const Case cases[] = {
      {"F5", VK_F5, kNone, KeyAction::Reload},
      {"Ctrl+F5", VK_F5, kCtrl, KeyAction::Reload},
      {"Ctrl+R (Ctrl+К on a Russian layout)", 'R', kCtrl, KeyAction::Reload},
      {"Ctrl+Shift+R", 'R', kCtrlShift, KeyAction::Reload},
      {"browser Refresh", VK_BROWSER_REFRESH, kNone, KeyAction::Reload},
      {"F12", VK_F12, kNone, KeyAction::DeveloperTools},
      {"Ctrl+Shift+I", 'I', kCtrlShift, KeyAction::DeveloperTools},
      {"Ctrl+Shift+J", 'J', kCtrlShift, KeyAction::DeveloperTools},
      {"Ctrl+Shift+C", 'C', kCtrlShift, KeyAction::DeveloperTools},
      {"Ctrl+P", 'P', kCtrl, KeyAction::Print},
      {"Ctrl+F", 'F', kCtrl, KeyAction::Find},
      {"F3", VK_F3, kNone, KeyAction::Find},
      {"Ctrl+= / +", VK_OEM_PLUS, kCtrl, KeyAction::Zoom},
      {"Ctrl+number pad +", VK_ADD, kCtrl, KeyAction::Zoom},
      {"Ctrl+-", VK_OEM_MINUS, kCtrl, KeyAction::Zoom},
      {"Ctrl+number pad -", VK_SUBTRACT, kCtrl, KeyAction::Zoom},
      {"Ctrl+0", '0', kCtrl, KeyAction::Zoom},
      {"Ctrl+number pad 0", VK_NUMPAD0, kCtrl, KeyAction::Zoom},
      {"Alt+Left", VK_LEFT, kAlt, KeyAction::History},
      {"Alt+Right", VK_RIGHT, kAlt, KeyAction::History},
      {"browser Back", VK_BROWSER_BACK, kNone, KeyAction::History},
      {"browser Forward", VK_BROWSER_FORWARD, kNone, KeyAction::History},
      {"Ctrl+C", 'C', kCtrl, std::nullopt},
      {"Ctrl+V", 'V', kCtrl, std::nullopt},
      {"Ctrl+X", 'X', kCtrl, std::nullopt},
      {"Ctrl+A", 'A', kCtrl, std::nullopt},
      {"Ctrl+Z", 'Z', kCtrl, std::nullopt},
      {"Tab", VK_TAB, kNone, std::nullopt},
      {"Escape", VK_ESCAPE, kNone, std::nullopt},
      {"Left", VK_LEFT, kNone, std::nullopt},
      {"Alt+F4 (closes the window as before)", VK_F4, kAlt, std::nullopt},
      {"F11", VK_F11, kNone, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refused_accelerator(c.key, c.modifiers, {}), c.refused) << c.name;
  }
  EXPECT_EQ(refused_accelerator(VK_F12, kNone, {.developer_tools = true}), std::nullopt)
      << "a developer's run keeps the developer tools";
  EXPECT_EQ(refused_accelerator(VK_F5, kNone, {.developer_tools = true}), KeyAction::Reload);
}

// The event leaves the modifiers to the thread's key state, as the web view's own thread sees it.
TEST(AcceleratorKeys, ModifiersAreReadFromTheThreadsKeyState) {
  struct Case {
    std::array<int, 3> down;  // 0: none
    Modifiers expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, kNone},
      {{VK_CONTROL, 0, 0}, kCtrl},
      {{VK_CONTROL, VK_SHIFT, 0}, kCtrlShift},
      {{VK_MENU, 0, 0}, kAlt},
      {{VK_CONTROL, VK_SHIFT, VK_MENU}, Modifiers{.ctrl = true, .shift = true, .alt = true}},
  };
  BYTE saved[256]{};
  ASSERT_TRUE(GetKeyboardState(saved));
  for (const Case& c : cases) {
    BYTE state[256]{};
    for (const int key : c.down) {
      if (key != 0) state[key] = 0x80;
    }
    ASSERT_TRUE(SetKeyboardState(state));
    EXPECT_EQ(modifiers_held(), c.expected);
  }
  SetKeyboardState(saved);
}

}  // namespace
}  // namespace tamsell::shell::webview2
