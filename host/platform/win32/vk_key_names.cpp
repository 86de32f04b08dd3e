#include "platform/win32/vk_key_names.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace tamsell::platform {
namespace {

struct VkName {
  unsigned vk;
  std::string_view name;
};

// The same name with or without the extended flag.
// clang-format off
constexpr auto kNames = std::to_array<VkName>({
    {'A', "KeyA"},
    {'B', "KeyB"},
    {'C', "KeyC"},
    {'D', "KeyD"},
    {'E', "KeyE"},
    {'F', "KeyF"},
    {'G', "KeyG"},
    {'H', "KeyH"},
    {'I', "KeyI"},
    {'J', "KeyJ"},
    {'K', "KeyK"},
    {'L', "KeyL"},
    {'M', "KeyM"},
    {'N', "KeyN"},
    {'O', "KeyO"},
    {'P', "KeyP"},
    {'Q', "KeyQ"},
    {'R', "KeyR"},
    {'S', "KeyS"},
    {'T', "KeyT"},
    {'U', "KeyU"},
    {'V', "KeyV"},
    {'W', "KeyW"},
    {'X', "KeyX"},
    {'Y', "KeyY"},
    {'Z', "KeyZ"},
    {'0', "Digit0"},
    {'1', "Digit1"},
    {'2', "Digit2"},
    {'3', "Digit3"},
    {'4', "Digit4"},
    {'5', "Digit5"},
    {'6', "Digit6"},
    {'7', "Digit7"},
    {'8', "Digit8"},
    {'9', "Digit9"},
    {VK_F1, "F1"},
    {VK_F2, "F2"},
    {VK_F3, "F3"},
    {VK_F4, "F4"},
    {VK_F5, "F5"},
    {VK_F6, "F6"},
    {VK_F7, "F7"},
    {VK_F8, "F8"},
    {VK_F9, "F9"},
    {VK_F10, "F10"},
    {VK_F11, "F11"},
    {VK_F12, "F12"},
    {VK_F13, "F13"},
    {VK_F14, "F14"},
    {VK_F15, "F15"},
    {VK_F16, "F16"},
    {VK_F17, "F17"},
    {VK_F18, "F18"},
    {VK_F19, "F19"},
    {VK_F20, "F20"},
    {VK_F21, "F21"},
    {VK_F22, "F22"},
    {VK_F23, "F23"},
    {VK_F24, "F24"},
    {VK_NUMPAD0, "Numpad0"},
    {VK_NUMPAD1, "Numpad1"},
    {VK_NUMPAD2, "Numpad2"},
    {VK_NUMPAD3, "Numpad3"},
    {VK_NUMPAD4, "Numpad4"},
    {VK_NUMPAD5, "Numpad5"},
    {VK_NUMPAD6, "Numpad6"},
    {VK_NUMPAD7, "Numpad7"},
    {VK_NUMPAD8, "Numpad8"},
    {VK_NUMPAD9, "Numpad9"},
    {VK_MULTIPLY, "NumpadMultiply"},
    {VK_ADD, "NumpadAdd"},
    {VK_SUBTRACT, "NumpadSubtract"},
    {VK_DECIMAL, "NumpadDecimal"},
    {VK_DIVIDE, "NumpadDivide"},
    {VK_OEM_MINUS, "Minus"},
    {VK_OEM_PLUS, "Equal"},
    {VK_OEM_4, "BracketLeft"},
    {VK_OEM_6, "BracketRight"},
    {VK_OEM_5, "Backslash"},
    {VK_OEM_1, "Semicolon"},
    {VK_OEM_7, "Quote"},
    {VK_OEM_3, "Backquote"},
    {VK_OEM_COMMA, "Comma"},
    {VK_OEM_PERIOD, "Period"},
    {VK_OEM_2, "Slash"},
    {VK_OEM_102, "IntlBackslash"},
    {VK_PAUSE, "Pause"},
    {VK_SCROLL, "ScrollLock"},
    {VK_SNAPSHOT, "PrintScreen"},
    {VK_NUMLOCK, "NumLock"},
    {VK_CAPITAL, "CapsLock"},
    {VK_APPS, "ContextMenu"},
    {VK_MEDIA_PLAY_PAUSE, "MediaPlayPause"},
    {VK_MEDIA_STOP, "MediaStop"},
    {VK_MEDIA_NEXT_TRACK, "MediaTrackNext"},
    {VK_MEDIA_PREV_TRACK, "MediaTrackPrevious"},
    {VK_VOLUME_MUTE, "AudioVolumeMute"},
    {VK_VOLUME_DOWN, "AudioVolumeDown"},
    {VK_VOLUME_UP, "AudioVolumeUp"},
    {VK_ESCAPE, "Escape"},
    {VK_TAB, "Tab"},
    {VK_BACK, "Backspace"},
    {VK_SPACE, "Space"},
    {VK_LSHIFT, "ShiftLeft"},
    {VK_RSHIFT, "ShiftRight"},
    {VK_LCONTROL, "ControlLeft"},
    {VK_RCONTROL, "ControlRight"},
    {VK_LMENU, "AltLeft"},
    {VK_RMENU, "AltRight"},
    {VK_LWIN, "MetaLeft"},
    {VK_RWIN, "MetaRight"},
    {VK_SHIFT, "ShiftLeft"},
});
// clang-format on

struct SplitVkName {
  unsigned vk;
  std::string_view extended;  // the navigation block, right Control and Alt, the keypad's Enter
  std::string_view plain;     // the keypad with Num Lock off, the main Enter, left Control and Alt
};

// Where the extended flag tells two keys apart. Hooks mostly report VK_LCONTROL and the like
// already; the generic VK_CONTROL and VK_MENU come from synthetic input.
// clang-format off
constexpr auto kSplitNames = std::to_array<SplitVkName>({
    {VK_RETURN, "NumpadEnter", "Enter"},
    {VK_INSERT, "Insert", "Numpad0"},
    {VK_DELETE, "Delete", "NumpadDecimal"},
    {VK_HOME, "Home", "Numpad7"},
    {VK_END, "End", "Numpad1"},
    {VK_PRIOR, "PageUp", "Numpad9"},
    {VK_NEXT, "PageDown", "Numpad3"},
    {VK_UP, "ArrowUp", "Numpad8"},
    {VK_DOWN, "ArrowDown", "Numpad2"},
    {VK_LEFT, "ArrowLeft", "Numpad4"},
    {VK_RIGHT, "ArrowRight", "Numpad6"},
    {VK_CLEAR, "Numpad5", "Numpad5"},
    {VK_CONTROL, "ControlRight", "ControlLeft"},
    {VK_MENU, "AltRight", "AltLeft"},
});
// clang-format on

}  // namespace

std::string_view vk_key_name(unsigned vk, bool extended) {
  const auto* split = std::find_if(kSplitNames.begin(), kSplitNames.end(),
                                   [vk](const SplitVkName& entry) { return entry.vk == vk; });
  if (split != kSplitNames.end()) return extended ? split->extended : split->plain;
  const auto* found =
      std::find_if(kNames.begin(), kNames.end(), [vk](const VkName& entry) { return entry.vk == vk; });
  return found == kNames.end() ? std::string_view() : found->name;
}

}  // namespace tamsell::platform
