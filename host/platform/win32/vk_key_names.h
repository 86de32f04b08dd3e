#pragma once
// Windows virtual-key codes to the portable key names of the shortcuts (KeyboardEvent.code).

#include <string_view>

namespace tamsell::platform {

// The name of the key a low-level hook reports as `vk`; `extended` is its LLKHF_EXTENDED flag,
// which tells the navigation block from the keypad (Num Lock off) and the keypad's Enter.
// Empty when the key has no name in the portable naming.
std::string_view vk_key_name(unsigned vk, bool extended);

}  // namespace tamsell::platform
