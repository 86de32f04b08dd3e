#pragma once
// Win32 virtual keys in the names of the shared table of refused keys (common/refused_keys.h),
// for the web view's accelerator-key event: the browser keys the app refuses are marked handled
// there, so neither the browser nor the page acts on them. Virtual keys name the physical
// letter key whatever the layout, so a Russian layout's Ctrl+К is Ctrl+R here too.

#include <windows.h>

#include <optional>

#include "common/refused_keys.h"

namespace tamsell::shell::webview2 {

Key key_from_virtual_key(UINT virtual_key);

// The modifiers held now, as the accelerator-key event leaves them to GetKeyState.
Modifiers modifiers_held();

std::optional<KeyAction> refused_accelerator(UINT virtual_key, Modifiers modifiers, KeyRules rules);

}  // namespace tamsell::shell::webview2
