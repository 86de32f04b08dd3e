// The Chromium switches the Linux program runs its web engine with.
#pragma once

#include <string>
#include <string_view>

namespace tamsell::shell {

// `given` (the QTWEBENGINE_CHROMIUM_FLAGS a user or a test set) with the program's own
// feature settings added: a feature list already given is extended rather than repeated
// (Chromium keeps only the last of a repeated switch), and a feature the user named in either
// list keeps the user's choice.
std::string with_engine_features(std::string_view given);

}  // namespace tamsell::shell
