#pragma once
// Qt's key events in the names of the shared table of refused keys (common/refused_keys.h).

#include <QKeyEvent>

#include <optional>

#include "common/refused_keys.h"

namespace tamsell::shell {

// What the chord of `event` would do in the web view if it were let through, when the app
// refuses it. With a non-Latin layout (Russian) Qt reports the layout's letter, while the
// web engine still acts on the key's Latin letter: on X11 the physical key decides then.
std::optional<KeyAction> refused_qt_key(const QKeyEvent& event, KeyRules rules);

}  // namespace tamsell::shell
