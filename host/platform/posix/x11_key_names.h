#pragma once
// X keysyms to the portable key names of the shortcuts (KeyboardEvent.code values).

#include <string_view>

namespace tamsell::platform {

// The name of the key whose first-group, first-level keysym is `keysym`; empty when the key
// has no name in the portable naming.
std::string_view x11_key_name(unsigned long keysym);

}  // namespace tamsell::platform
