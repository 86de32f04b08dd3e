#pragma once
// Builds a Windows command line that the child's C runtime (CommandLineToArgvW rules) splits
// back into exactly the given arguments, whatever spaces, quotes or backslashes they hold.

#include <string>
#include <vector>

namespace tamsell::platform::win {

std::wstring quote_argument(const std::wstring& arg);
std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& args);

}  // namespace tamsell::platform::win
