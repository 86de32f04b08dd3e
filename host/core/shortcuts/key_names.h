#pragma once
// The one portable naming of keys that shortcuts use: the `KeyboardEvent.code` values the page
// captures (physical keys, "KeyM", "F9", "ControlLeft"). The OS backends translate their own key
// numbers into these names; the core only ever sees names.

#include <optional>
#include <span>
#include <string_view>

namespace tamsell {

enum class KeyKind {
  ordinary,  // may be bound
  modifier,  // Shift, Control, Alt, Meta: only ever pressed together with another key
  reserved,  // typed all the time or needed to work the dialogs (Enter, Escape, Space...)
};

// The kind of a known key name; nullopt for a name outside the naming (case matters).
std::optional<KeyKind> key_kind(std::string_view code);

// Every known name, for the backends' tests (each name a backend produces must be known here).
std::span<const std::string_view> known_key_names();

}  // namespace tamsell
