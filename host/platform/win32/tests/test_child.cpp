// The child program of the Win32 process tests. Behaviour by its first argument:
//   args   writes every further argument, as UTF-8, each followed by "\n"; exits 0
//   echo   copies standard input to standard output until a 0 byte (exit 3) or end of
//          input (exit 4); writes to standard error first, which must go nowhere harmlessly
//   sleep  writes "ready\n", then waits forever (to be terminated)
// It reads its command line with CommandLineToArgvW, the rules the C runtime uses, so the
// arguments it reports are what any Windows program would see.
#include <string>

#include <windows.h>
#include <shellapi.h>

namespace {

void write_all(HANDLE out, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(out, data, size, &written, nullptr)) return;
    data += written;
    size -= written;
  }
}

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  const std::wstring mode = argv[1];
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);

  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) {
      const std::string line = utf8(argv[i]) + "\n";
      write_all(out, line.data(), static_cast<DWORD>(line.size()));
    }
    return 0;
  }
  if (mode == L"echo") {
    const char noise[] = "diagnostics for nobody\n";
    write_all(GetStdHandle(STD_ERROR_HANDLE), noise, sizeof noise - 1);
    char block[4096];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(in, block, sizeof block, &got, nullptr) || got == 0) return 4;
      for (DWORD i = 0; i < got; ++i) {
        if (block[i] == '\0') {
          write_all(out, block, i);
          return 3;
        }
      }
      write_all(out, block, got);
    }
  }
  if (mode == L"sleep") {
    const char ready[] = "ready\n";
    write_all(out, ready, sizeof ready - 1);
    Sleep(INFINITE);
  }
  return 2;
}
