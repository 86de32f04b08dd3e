#include "refused_keys.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace tamsell::shell {
namespace {

// Whether a modifier must be held, must not be, or does not matter for a rule.
enum class Held { No, Yes, Any };

struct Rule {
  Key key;
  Held ctrl;
  Held shift;
  Held alt;
  KeyAction action;
};

constexpr Held N = Held::No;
constexpr Held Y = Held::Yes;
constexpr Held A = Held::Any;

// Function keys and the browser keys act whatever is held with them (Shift+F5, Ctrl+F5 reload
// too). Letters act only with exactly the modifiers listed: Ctrl+C copies, only Ctrl+Shift+C
// is the inspector; Ctrl+Shift+I and Ctrl+Shift+J are developer tools, Ctrl+I (italic in a
// text field) stays the page's.
constexpr std::array kRules{
    Rule{Key::F5, A, A, A, KeyAction::Reload},
    Rule{Key::BrowserRefresh, A, A, A, KeyAction::Reload},
    Rule{Key::R, Y, A, N, KeyAction::Reload},
    Rule{Key::F12, A, A, A, KeyAction::DeveloperTools},
    Rule{Key::I, Y, Y, N, KeyAction::DeveloperTools},
    Rule{Key::J, Y, Y, N, KeyAction::DeveloperTools},
    Rule{Key::C, Y, Y, N, KeyAction::DeveloperTools},
    Rule{Key::P, Y, A, N, KeyAction::Print},
    Rule{Key::F, Y, N, N, KeyAction::Find},
    Rule{Key::G, Y, A, N, KeyAction::Find},
    Rule{Key::F3, A, A, A, KeyAction::Find},
    Rule{Key::BrowserSearch, A, A, A, KeyAction::Find},
    // Ctrl with + is Shift+= on most layouts: shift does not matter for zoom.
    Rule{Key::Plus, Y, A, N, KeyAction::Zoom},
    Rule{Key::Minus, Y, A, N, KeyAction::Zoom},
    Rule{Key::Zero, Y, A, N, KeyAction::Zoom},
    Rule{Key::Left, N, N, Y, KeyAction::History},
    Rule{Key::Right, N, N, Y, KeyAction::History},
    Rule{Key::BrowserBack, A, A, A, KeyAction::History},
    Rule{Key::BrowserForward, A, A, A, KeyAction::History},
    Rule{Key::BrowserHome, A, A, A, KeyAction::History},
    Rule{Key::U, Y, N, N, KeyAction::PageSource},
    Rule{Key::S, Y, A, N, KeyAction::SavePage},
};

bool matches(Held rule, bool held) { return rule == Held::Any || (rule == Held::Yes) == held; }

}  // namespace

std::optional<KeyAction> refused_key(Key key, Modifiers modifiers, KeyRules rules) {
  for (const Rule& rule : kRules) {
    if (rule.key != key || !matches(rule.ctrl, modifiers.ctrl) || !matches(rule.shift, modifiers.shift) ||
        !matches(rule.alt, modifiers.alt)) {
      continue;
    }
    if (rule.action == KeyAction::DeveloperTools && rules.developer_tools) return std::nullopt;
    return rule.action;
  }
  return std::nullopt;
}

bool developer_tools_allowed() {
#ifdef TAMSELL_DEVELOPER_TOOLS_BUILD
  return true;
#else
  const char* value = std::getenv("TAMSELL_DEVELOPER_TOOLS");
  return value != nullptr && std::string_view(value) == "1";
#endif
}

}  // namespace tamsell::shell
