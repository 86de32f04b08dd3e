// show_notification and the notification's click: which arguments reach the tray, what the page
// hears back, and what the click does with the window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host.h"
#include "test_support.h"

namespace tamsell {
namespace {

using nlohmann::json;

class Notification : public ::testing::Test {
 protected:
  void SetUp() override { host = Host::create(test::confined_platform(dir.path()), shell); }

  CommandAnswer show(const json& args) {
    auto answer = test::dispatch(*host, "show_notification", args);
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(CommandAnswer::failure("no command"));
  }

  test::TempDir dir;
  test::FakeShell shell;
  std::unique_ptr<Host> host;
};

json notification(const std::string& title, const std::string& body, const std::string& tag) {
  return json{{"title", title}, {"body", body}, {"tag", tag}};
}

TEST_F(Notification, ShowsTheTextsAndTheClickTellsThePageTheLastTag) {
  EXPECT_TRUE(show(notification("Аня в комнате «Кухня»", "Звонок идёт.", "\"r1\"")).ok);
  EXPECT_TRUE(show(notification("Боря в комнате «Сад»", "", "7")).ok);
  using Shown = std::pair<std::string, std::string>;
  EXPECT_EQ(shell.notifications,
            (std::vector<Shown>{{"Аня в комнате «Кухня»", "Звонок идёт."}, {"Боря в комнате «Сад»", ""}}));

  shell.main.calls.clear();
  host->handle_notification_clicked();
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"})) << "the window comes back first";
  EXPECT_EQ(shell.clicked_tags, std::vector<std::string>{"7"});
}

TEST_F(Notification, AClickBeforeAnyNotificationOnlyShowsTheWindow) {
  host->handle_notification_clicked();
  EXPECT_EQ(shell.main.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_TRUE(shell.clicked_tags.empty());
  // Without a main window the click is a no-op, not a crash.
  shell.has_main = false;
  host->handle_notification_clicked();
}

struct ArgumentCase {
  const char* what;
  json args;
  std::string answer;
};

TEST_F(Notification, BadArgumentsAreRefusedBeforeTheTraySeesThem) {
  const std::string prefix = "invalid argument ";
  const ArgumentCase cases[] = {
      {"no arguments", json(nullptr), "`title` of command `show_notification`: missing"},
      {"no title", json{{"body", "b"}, {"tag", "t"}}, "`title` of command `show_notification`: missing"},
      {"an empty title", notification("", "b", "t"), "`title` of command `show_notification`: empty"},
      {"a number as title", json{{"title", 5}, {"body", "b"}, {"tag", "t"}},
       "`title` of command `show_notification`: expected a string, got number"},
      {"a title too long", notification(std::string(257, 'x'), "b", "t"),
       "`title` of command `show_notification`: longer than 256 bytes"},
      {"no body", json{{"title", "T"}, {"tag", "t"}}, "`body` of command `show_notification`: missing"},
      {"a body too long", notification("T", std::string(1025, 'x'), "t"),
       "`body` of command `show_notification`: longer than 1024 bytes"},
      {"a null tag", json{{"title", "T"}, {"body", "b"}, {"tag", nullptr}},
       "`tag` of command `show_notification`: expected a string, got null"},
      {"a tag too long", notification("T", "b", std::string(1025, 'x')),
       "`tag` of command `show_notification`: longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    const CommandAnswer answer = show(c.args);
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_EQ(answer.value, json(prefix + c.answer)) << c.what;
  }
  EXPECT_TRUE(shell.notifications.empty());
  // The longest texts pass.
  EXPECT_TRUE(show(notification(std::string(256, 'x'), std::string(1024, 'y'), std::string(1024, 'z'))).ok);
}

TEST_F(Notification, WithoutATrayTheCommandFailsAndTheLastTagStays) {
  ASSERT_TRUE(show(notification("Аня", "", "first")).ok);
  shell.has_tray = false;
  const CommandAnswer answer = show(notification("Боря", "", "second"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, json("the notification could not be shown: there is no tray"));
  host->handle_notification_clicked();
  EXPECT_EQ(shell.clicked_tags, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace tamsell
