// ShellExecuteW with the "open" verb: the user's default browser gets the link. It returns
// once the start is under way.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/link_opener.h"
#include "platform/win32/text_win.h"

namespace tamsell::platform {
namespace {

class WinLinkOpener final : public LinkOpener {
 public:
  Result<void> open(const std::string& url) override {
    const std::wstring wide = win::widen(url);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success; the others are the old error codes of the call.
    const auto code = reinterpret_cast<std::intptr_t>(result);
    if (code > 32) return {};
    return Error{"the link could not be opened (ShellExecute error " + std::to_string(code) + ")"};
  }
};

}  // namespace

std::unique_ptr<LinkOpener> make_link_opener() { return std::make_unique<WinLinkOpener>(); }

}  // namespace tamsell::platform
