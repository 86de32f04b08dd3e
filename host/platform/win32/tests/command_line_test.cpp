// The command line built for a child must split back, by the rules every Windows program's
// runtime uses (CommandLineToArgvW), into exactly the arguments given.
#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include "command_line_win.h"

namespace tamsell::platform::win::testing {
namespace {

std::vector<std::wstring> split(const std::wstring& line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> out(argv, argv + argc);
  LocalFree(argv);
  return out;
}

TEST(CommandLineTest, SplitsBackIntoTheSameArguments) {
  const std::vector<std::wstring> args = {
      L"1234",   L"excludetree", L"-",       L"",     L"a b",     L"a\"b",           L"\"",   L"\\",
      L"a\\\\b", L"end\\",       L"end\\\\", L"\\\"", L"\\\\\"x", L"tab\tand\vvtab", L"ünï ✓"};
  const std::wstring program = L"C:\\Program Files\\Tamsell\\tamsell-audio-loopback.exe";
  const std::vector<std::wstring> parsed = split(build_command_line(program, args));
  ASSERT_EQ(parsed.size(), args.size() + 1);
  EXPECT_EQ(parsed[0], program);
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(parsed[i + 1], args[i]) << "argument " << i;
}

TEST(CommandLineTest, SimpleArgumentsStayUnquoted) {
  EXPECT_EQ(build_command_line(L"C:\\a.exe", {L"4242", L"excludetree", L"-"}),
            L"\"C:\\a.exe\" 4242 excludetree -");
  EXPECT_EQ(quote_argument(L""), L"\"\"");
}

}  // namespace
}  // namespace tamsell::platform::win::testing
