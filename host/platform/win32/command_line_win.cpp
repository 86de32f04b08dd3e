#include "command_line_win.h"

namespace tamsell::platform::win {

std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  // Inside quotes, backslashes are literal except before a quote, where 2n backslashes stand
  // for n and an odd one escapes the quote.
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');  // they precede the closing quote
  out.push_back(L'"');
  return out;
}

std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
  // argv[0] follows simpler rules (no escapes): quotes around it suffice, and a Windows path
  // cannot contain a quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) {
    line.push_back(L' ');
    line += quote_argument(arg);
  }
  return line;
}

}  // namespace tamsell::platform::win
