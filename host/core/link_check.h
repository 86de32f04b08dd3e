#pragma once
// Which links the page may have opened in the system browser: http and https only. Whatever
// else a chat line holds (javascript:, file:, data:, a program's own scheme) would run or
// open something on this computer, so the host decides, not the page.

#include <cstddef>
#include <string_view>

namespace tamsell {

// Longer links are no link a person shares in a chat (browsers' own limits are near this).
inline constexpr std::size_t kMaxLinkBytes = 2048;

// True for an absolute http:// or https:// link (scheme in any letter case) with a host,
// written in printable ASCII without blanks (the page sends the browser's own encoded form of
// a link), of at most kMaxLinkBytes bytes.
bool is_web_link(std::string_view url);

}  // namespace tamsell
