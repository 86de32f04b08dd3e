#include "core/shortcuts/key_names.h"

#include <algorithm>
#include <array>

namespace tamsell {
namespace {

constexpr auto kModifiers =
    std::to_array<std::string_view>({"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",
                                     "AltRight", "MetaLeft", "MetaRight"});

// Keys a person presses while typing or moving through a dialog: a mute toggled on every Enter
// or Space would make the shortcut a nuisance, and Escape cancels the page's key capture.
constexpr auto kReserved =
    std::to_array<std::string_view>({"Escape", "Tab", "Enter", "NumpadEnter", "Backspace", "Space"});

// clang-format off
constexpr auto kAllNames = std::to_array<std::string_view>({
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal", "NumpadEnter",
    "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma",
    "Period", "Slash", "IntlBackslash",
    "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "Pause", "ScrollLock", "PrintScreen", "NumLock", "CapsLock", "ContextMenu",
    "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious", "AudioVolumeMute",
    "AudioVolumeDown", "AudioVolumeUp",
    "Escape", "Tab", "Enter", "Backspace", "Space",
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "MetaLeft", "MetaRight"});
// clang-format on

bool listed(std::span<const std::string_view> names, std::string_view code) {
  return std::find(names.begin(), names.end(), code) != names.end();
}

}  // namespace

std::optional<KeyKind> key_kind(std::string_view code) {
  if (code.empty() || !listed(kAllNames, code)) return std::nullopt;
  if (listed(kModifiers, code)) return KeyKind::modifier;
  if (listed(kReserved, code)) return KeyKind::reserved;
  return KeyKind::ordinary;
}

std::span<const std::string_view> known_key_names() { return kAllNames; }

}  // namespace tamsell
