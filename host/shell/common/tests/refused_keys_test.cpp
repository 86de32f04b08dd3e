// The keys the app's window refuses, as both shells ask: reload, developer tools, print, find,
// zoom and history are refused, the page's own editing and typing keys pass.

#include <gtest/gtest.h>

#include "refused_keys.h"
#include "test_support.h"

namespace tamsell::shell {
namespace {

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};

struct Case {
  const char* name;
  Key key;
  Modifiers modifiers;
  std::optional<KeyAction> refused;  // for a user's build
};

const Case kCases[] = {
    {"F5", Key::F5, kNone, KeyAction::Reload},
    {"Shift+F5", Key::F5, kShift, KeyAction::Reload},
    {"Ctrl+F5", Key::F5, kCtrl, KeyAction::Reload},
    {"Ctrl+R", Key::R, kCtrl, KeyAction::Reload},
    {"Ctrl+Shift+R", Key::R, kCtrlShift, KeyAction::Reload},
    {"Refresh key", Key::BrowserRefresh, kNone, KeyAction::Reload},
    {"F12", Key::F12, kNone, KeyAction::DeveloperTools},
    {"Ctrl+Shift+I", Key::I, kCtrlShift, KeyAction::DeveloperTools},
    {"Ctrl+Shift+J", Key::J, kCtrlShift, KeyAction::DeveloperTools},
    {"Ctrl+Shift+C", Key::C, kCtrlShift, KeyAction::DeveloperTools},
    {"Ctrl+P", Key::P, kCtrl, KeyAction::Print},
    {"Ctrl+Shift+P", Key::P, kCtrlShift, KeyAction::Print},
    {"Ctrl+F", Key::F, kCtrl, KeyAction::Find},
    {"F3", Key::F3, kNone, KeyAction::Find},
    {"Shift+F3", Key::F3, kShift, KeyAction::Find},
    {"Ctrl+G", Key::G, kCtrl, KeyAction::Find},
    {"Ctrl+Plus", Key::Plus, kCtrl, KeyAction::Zoom},
    {"Ctrl+Shift+= (plus)", Key::Plus, kCtrlShift, KeyAction::Zoom},
    {"Ctrl+Minus", Key::Minus, kCtrl, KeyAction::Zoom},
    {"Ctrl+0", Key::Zero, kCtrl, KeyAction::Zoom},
    {"Alt+Left", Key::Left, kAlt, KeyAction::History},
    {"Alt+Right", Key::Right, kAlt, KeyAction::History},
    {"Back key", Key::BrowserBack, kNone, KeyAction::History},
    {"Forward key", Key::BrowserForward, kNone, KeyAction::History},
    {"Ctrl+U", Key::U, kCtrl, KeyAction::PageSource},
    {"Ctrl+S", Key::S, kCtrl, KeyAction::SavePage},
    // The page's own: editing, typing, moving the caret.
    {"Ctrl+C copies", Key::C, kCtrl, std::nullopt},
    {"C types", Key::C, kNone, std::nullopt},
    {"Shift+I types", Key::I, kShift, std::nullopt},
    {"Ctrl+I (italic)", Key::I, kCtrl, std::nullopt},
    {"R types", Key::R, kNone, std::nullopt},
    {"Shift+R types", Key::R, kShift, std::nullopt},
    {"Left moves the caret", Key::Left, kNone, std::nullopt},
    {"Ctrl+Left moves by word", Key::Left, kCtrl, std::nullopt},
    {"Shift+Right selects", Key::Right, kShift, std::nullopt},
    {"0 types", Key::Zero, kNone, std::nullopt},
    {"Minus types", Key::Minus, kNone, std::nullopt},
    {"Ctrl+Alt+R (AltGr on some layouts)", Key::R, kCtrlAlt, std::nullopt},
    {"Ctrl+Alt+Minus (AltGr)", Key::Minus, kCtrlAlt, std::nullopt},
    {"F not with Shift", Key::F, kCtrlShift, std::nullopt},
    {"other keys", Key::Other, kCtrl, std::nullopt},
};

TEST(RefusedKeys, UsersBuild) {
  for (const Case& c : kCases) {
    EXPECT_EQ(refused_key(c.key, c.modifiers), c.refused) << c.name;
  }
}

TEST(RefusedKeys, DeveloperSettingLetsOnlyDeveloperToolsThrough) {
  for (const Case& c : kCases) {
    const auto expected = c.refused == KeyAction::DeveloperTools ? std::nullopt : c.refused;
    EXPECT_EQ(refused_key(c.key, c.modifiers, KeyRules{.developer_tools = true}), expected) << c.name;
  }
}

TEST(RefusedKeys, DeveloperSettingIsOnlyTheExactValueOne) {
#ifdef TAMSELL_DEVELOPER_TOOLS_BUILD
  GTEST_SKIP() << "a developers' build allows them in every run";
#endif
  test::ScopedEnv env;
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"0", false}, {"", false}, {"yes", false}, {"11", false}};
  env.unset("TAMSELL_DEVELOPER_TOOLS");
  EXPECT_FALSE(developer_tools_allowed()) << "off by default";
  for (const auto& [value, allowed] : cases) {
    env.set("TAMSELL_DEVELOPER_TOOLS", value);
    EXPECT_EQ(developer_tools_allowed(), allowed) << '"' << value << '"';
  }
}

}  // namespace
}  // namespace tamsell::shell
