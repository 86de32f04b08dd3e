// tamsell.exe on a system without the WebView2 runtime (Wine has none): it must tell the user
// in Russian what to install, then end with a non-zero status. The message box is found in the
// window list, read and closed as a user would. Needs a display (xvfb-run under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/win32/text_win.h"

namespace tamsell::shell::webview2 {
namespace {

std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

struct Found {
  DWORD pid;
  HWND dialog = nullptr;
};

// The top-level dialog window (#32770) of process `pid`, if there is one.
HWND dialog_of(DWORD pid) {
  Found found{pid};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Found*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t cls[64] = {};
        GetClassNameW(hwnd, cls, 64);
        if (owner == f->pid && std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)) {
          f->dialog = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.dialog;
}

std::wstring window_text(HWND hwnd) {
  wchar_t text[2048] = {};
  GetWindowTextW(hwnd, text, 2048);
  return text;
}

struct Outcome {
  std::wstring title;
  std::wstring message;
  DWORD status = 0;
};

Outcome start_and_answer(const std::filesystem::path& program) {
  Outcome outcome;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + program.wstring() + L"\"";
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << program.string();
    return outcome;
  }
  HWND dialog = nullptr;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dialog == nullptr && std::chrono::steady_clock::now() < give_up &&
         WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    dialog = dialog_of(process.dwProcessId);
  }
  if (dialog != nullptr) {
    outcome.title = window_text(dialog);
    outcome.message = window_text(GetDlgItem(dialog, 0xFFFF));  // the message box's text
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    ADD_FAILURE() << "the program did not end after the message";
  }
  GetExitCodeProcess(process.hProcess, &outcome.status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

class MissingRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display (run under xvfb-run)";
  }
};

TEST_F(MissingRuntime, TellsWhatToInstallInRussianAndEndsWithFailure) {
  // As installed: the loader beside the program, no runtime on the system.
  const Outcome shipped = start_and_answer(own_folder() / L"tamsell.exe");
  // A damaged install: the loader itself is missing.
  const auto bare = std::filesystem::temp_directory_path() / L"tamsell-without-loader";
  std::filesystem::create_directories(bare);
  std::filesystem::copy_file(own_folder() / L"tamsell.exe", bare / L"tamsell.exe",
                             std::filesystem::copy_options::overwrite_existing);
  const Outcome damaged = start_and_answer(bare / L"tamsell.exe");
  std::error_code ignored;
  std::filesystem::remove_all(bare, ignored);

  for (const Outcome* outcome : {&shipped, &damaged}) {
    EXPECT_EQ(outcome->title, L"Tamsell");
    const std::string text = platform::win::narrow(outcome->message);
    EXPECT_NE(text.find("Для работы Tamsell нужен компонент Microsoft Edge WebView2 Runtime"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("https://go.microsoft.com/fwlink/p/?LinkId=2124703"), std::string::npos) << text;
    EXPECT_NE(outcome->status, 0u);
  }
}

// A GUI program has no standard error: why it ended is kept in the data folder's log, where
// whoever helps the user can read it.
TEST_F(MissingRuntime, TheReasonIsAddedToTheLogInTheDataFolder) {
  const char* appdata = std::getenv("APPDATA");
  ASSERT_NE(appdata, nullptr);
  const auto log = std::filesystem::path(appdata) / "ru.hollowbright.tamsell" / "tamsell.log";
  const auto read = [&log] {
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = read();
  const Outcome outcome = start_and_answer(own_folder() / L"tamsell.exe");
  EXPECT_NE(outcome.status, 0u);
  const std::string after = read();
  // The file may have become the older copy just now: then the line is all there is.
  const std::string added = after.size() > before.size() && after.compare(0, before.size(), before) == 0
                                ? after.substr(before.size())
                                : after;
  EXPECT_NE(added.find("failed to run Tamsell: no WebView2 runtime (0x80070002)\n"), std::string::npos)
      << added;
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
}

}  // namespace
}  // namespace tamsell::shell::webview2
