#pragma once
// UTF-8 <-> UTF-16 and Windows error texts. The host speaks UTF-8 everywhere; Windows speaks
// UTF-16, so every string crosses here.

#include <string>
#include <string_view>

#include <windows.h>

#include "platform/platform.h"

namespace tamsell::platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for a Win32 error code or HRESULT (FormatMessageW), as UTF-8 without
// the trailing line break; "Windows error N" when the system has no text for it.
std::string error_text(DWORD code);

// An Error for `code`; ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND mark it not_found.
Error error_from(DWORD code);
inline Error last_error() { return error_from(GetLastError()); }

}  // namespace tamsell::platform::win
