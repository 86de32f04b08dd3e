#pragma once
// The keys a browser answers and an application must not: a reload drops a running call (and
// answers to calls made before it could reach the new page under reused ids), and developer
// tools, print, find, zoom and history have no place in the app's window. One table for both
// shells; each maps its toolkit's key codes to these names and asks refused_key().

#include <optional>
#include <string_view>

namespace tamsell::shell {

enum class Key {
  F3,
  F5,
  F12,
  C,
  F,
  G,
  I,
  J,
  P,
  R,
  S,
  U,
  Plus,   // the +/= key and the number pad's +
  Minus,  // the -/_ key and the number pad's -
  Zero,   // the 0 key and the number pad's 0
  Left,
  Right,
  BrowserBack,
  BrowserForward,
  BrowserRefresh,
  BrowserSearch,
  BrowserHome,
  Other,  // anything the table does not name
};

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool operator==(const Modifiers&) const = default;
};

// What a refused key would have done, for messages and tests.
enum class KeyAction { Reload, DeveloperTools, Print, Find, Zoom, History, PageSource, SavePage };

struct KeyRules {
  // Set in a developer's build or run (see developer_tools_allowed()): the developer-tools keys
  // then pass through to the webview.
  bool developer_tools = false;
};

// The action a key chord would trigger in the webview, when the app refuses it; nullopt for a
// key the page keeps (typing, Ctrl+C/V/X/A/Z, Tab, Escape and the rest).
std::optional<KeyAction> refused_key(Key key, Modifiers modifiers, KeyRules rules = {});

// Whether this run is a developer's: TAMSELL_DEVELOPER_TOOLS=1 in the environment, or a build
// configured with TAMSELL_DEVELOPER_TOOLS=ON. Off for every user's build.
bool developer_tools_allowed();

}  // namespace tamsell::shell
