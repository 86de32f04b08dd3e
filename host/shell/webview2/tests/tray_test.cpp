// The tray icon and Explorer's restart: the registered "TaskbarCreated" message, sent to the
// main window as a new taskbar broadcasts it, adds the icon again. The notification area is a
// stand-in that records what the tray asks of it. Needs a display (Wine's windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "main_window.h"
#include "tray.h"

namespace tamsell::shell::webview2 {
namespace {

struct Call {
  DWORD action;
  HWND window;
  UINT id;
  UINT callback;
  bool has_icon;
  UINT flags;
  std::wstring info_title;
  std::wstring info;
};

class RecordingArea final : public NotifyArea {
 public:
  bool notify(DWORD action, NOTIFYICONDATAW& data) override {
    calls.push_back({action, data.hWnd, data.uID, data.uCallbackMessage, data.hIcon != nullptr, data.uFlags,
                     data.szInfoTitle, data.szInfo});
    return accept;
  }
  std::vector<Call> adds() const {
    std::vector<Call> out;
    for (const auto& call : calls) {
      if (call.action == NIM_ADD) out.push_back(call);
    }
    return out;
  }
  std::vector<Call> calls;
  bool accept = true;
};

class TrayRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine makes windows only with an X display: the suite without one skips this.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display (run under xvfb-run)";
    MainWindow::Handlers handlers;
    handlers.taskbar_created = [this] {
      ++restores;
      if (tray) last_failure = tray->on_taskbar_created();
    };
    // The icon's messages reach the tray as the program routes them.
    handlers.tray = [this](LPARAM notification) {
      if (tray) tray->on_notification(notification);
    };
    window = std::make_unique<MainWindow>(std::move(handlers));
    tray = std::make_unique<Tray>(
        window->hwnd(), MainWindow::kTrayMessage, [](std::string_view) {}, area);
    tray->on_balloon_clicked([this] { ++balloon_clicks; });
  }
  void TearDown() override {
    tray.reset();
    window.reset();
  }
  void taskbar_restarts() { SendMessageW(window->hwnd(), taskbar_created_message(), 0, 0); }

  RecordingArea area;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<Tray> tray;
  int restores = 0;
  int balloon_clicks = 0;
  std::optional<std::string> last_failure;
};

TEST_F(TrayRestore, TheNewTaskbarGetsTheSameIconAgain) {
  ASSERT_NE(taskbar_created_message(), 0U);
  ASSERT_EQ(tray->add(), std::nullopt);
  taskbar_restarts();
  taskbar_restarts();  // Explorer may restart more than once in a session
  EXPECT_EQ(restores, 2);
  EXPECT_EQ(last_failure, std::nullopt);
  const auto adds = area.adds();
  ASSERT_EQ(adds.size(), 3U);
  for (const auto& add : adds) {
    EXPECT_EQ(add.window, window->hwnd()) << "clicks must reach the main window";
    EXPECT_EQ(add.id, adds.front().id);
    EXPECT_EQ(add.callback, MainWindow::kTrayMessage);
    EXPECT_TRUE(add.has_icon);
  }
}

TEST_F(TrayRestore, NothingIsAddedBeforeTheTrayWasAddedOrForOtherMessages) {
  taskbar_restarts();
  EXPECT_EQ(restores, 1);
  EXPECT_TRUE(area.calls.empty()) << "the start-up add() meets the new taskbar itself";

  ASSERT_EQ(tray->add(), std::nullopt);
  SendMessageW(window->hwnd(), WM_NULL, 0, 0);
  SendMessageW(window->hwnd(), RegisterWindowMessageW(L"TamsellSomethingElse"), 0, 0);
  EXPECT_EQ(area.adds().size(), 1U);
}

TEST_F(TrayRestore, ARefusedRestoreIsReportedAndALaterOneSucceeds) {
  ASSERT_EQ(tray->add(), std::nullopt);
  area.accept = false;
  taskbar_restarts();
  EXPECT_EQ(last_failure, "cannot add the tray icon to the new taskbar");
  area.accept = true;
  taskbar_restarts();
  EXPECT_EQ(last_failure, std::nullopt);
  EXPECT_EQ(area.adds().size(), 3U);
}

TEST_F(TrayRestore, TheIconIsRemovedWhenTheTrayGoes) {
  ASSERT_EQ(tray->add(), std::nullopt);
  const HWND owner = window->hwnd();
  tray.reset();
  ASSERT_FALSE(area.calls.empty());
  EXPECT_EQ(area.calls.back().action, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(area.calls.back().window, owner);
}

TEST_F(TrayRestore, ABalloonShowsFromTheIconAndItsClickIsReported) {
  EXPECT_FALSE(tray->show_balloon("Аня в комнате «Кухня»", "Звонок идёт.")) << "no icon to show it from yet";
  ASSERT_EQ(tray->add(), std::nullopt);
  ASSERT_TRUE(tray->show_balloon("Аня в комнате «Кухня»", "Звонок идёт."));
  const Call& shown = area.calls.back();
  EXPECT_EQ(shown.action, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(shown.window, window->hwnd());
  EXPECT_EQ(shown.flags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(shown.info_title, L"Аня в комнате «Кухня»");
  EXPECT_EQ(shown.info, L"Звонок идёт.");

  // An empty text would take the balloon away: the title goes as the text then.
  ASSERT_TRUE(tray->show_balloon("Боря", ""));
  EXPECT_EQ(area.calls.back().info, L"Боря");
  EXPECT_EQ(area.calls.back().info_title, L"");

  // The click arrives as the icon's message, as the menu's mouse messages do.
  SendMessageW(window->hwnd(), MainWindow::kTrayMessage, 0, NIN_BALLOONUSERCLICK);
  SendMessageW(window->hwnd(), MainWindow::kTrayMessage, 0, NIN_BALLOONTIMEOUT);
  EXPECT_EQ(balloon_clicks, 1);

  area.accept = false;
  EXPECT_FALSE(tray->show_balloon("Аня", "x"));
}

}  // namespace

// What fits the balloon's fixed buffers: whole characters, an ellipsis when cut, the NUL.
TEST(BalloonText, IsCutAtAWholeCharacterWithAnEllipsis) {
  struct Case {
    const char* what;
    std::string utf8;
    std::size_t capacity;
    std::wstring expected;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  const Case cases[] = {
      {"fits", "Аня", 64, L"Аня"},
      {"exactly fits with the NUL", std::string(63, 'a'), 64, std::wstring(63, L'a')},
      {"one too long", std::string(64, 'a'), 64, std::wstring(62, L'a') + L"\u2026"},
      {"a pair on the cut", "ab" + emoji + "cd", 5, L"ab\u2026"},
      {"a pair before the cut", "a" + emoji + "cdef", 5, L"a\xD83D\xDE00\u2026"},
      {"empty", "", 64, L""},
  };
  for (const auto& c : cases) {
    const std::wstring fitted = fit_text(c.utf8, c.capacity);
    EXPECT_EQ(fitted, c.expected) << c.what;
    EXPECT_LT(fitted.size(), c.capacity) << c.what;
  }
}

}  // namespace tamsell::shell::webview2
