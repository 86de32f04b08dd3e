// Global shortcuts in the core: which bindings set_shortcuts takes, how raw key presses become
// the page's events, and how the watcher is started, stopped and reported.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "core/shortcuts/key_names.h"
#include "core/shortcuts/shortcuts.h"
#include "platform/global_keys.h"
#include "test_support.h"

namespace tamsell {
namespace {

using nlohmann::json;
using Action = ShortcutEvent::Action;

struct BindingCase {
  const char* what;
  json args;
  std::optional<std::string> error;  // a part of the failure text; nullopt: taken
};

TEST(ShortcutBindings, TakesKnownKeysAndRefusesTheRestWithReasons) {
  const std::vector<BindingCase> cases{
      {"both keys", {{"mute", "KeyM"}, {"pushToTalk", "F9"}}, std::nullopt},
      {"none", {{"mute", nullptr}, {"pushToTalk", nullptr}}, std::nullopt},
      {"only push-to-talk", {{"mute", nullptr}, {"pushToTalk", "CapsLock"}}, std::nullopt},
      {"a keypad key", {{"mute", "Numpad5"}, {"pushToTalk", nullptr}}, std::nullopt},
      {"a media key", {{"mute", "AudioVolumeMute"}, {"pushToTalk", nullptr}}, std::nullopt},
      {"mute missing", {{"pushToTalk", "F9"}}, "invalid argument `mute` of command `set_shortcuts`: missing"},
      {"push-to-talk missing",
       {{"mute", "F9"}},
       "invalid argument `pushToTalk` of command `set_shortcuts`: missing"},
      {"no object", json::array(), "`mute` of command `set_shortcuts`: missing"},
      {"a number", {{"mute", 77}, {"pushToTalk", nullptr}}, "expected a string or null, got number"},
      {"a bool",
       {{"mute", nullptr}, {"pushToTalk", true}},
       "`pushToTalk` of command `set_shortcuts`: expected a string"},
      {"unknown name", {{"mute", "m"}, {"pushToTalk", nullptr}}, "`m` is no key name known to shortcuts"},
      {"wrong case", {{"mute", "keym"}, {"pushToTalk", nullptr}}, "`keym` is no key name known"},
      {"empty name", {{"mute", ""}, {"pushToTalk", nullptr}}, "`` is no key name known"},
      {"a modifier", {{"mute", "ShiftLeft"}, {"pushToTalk", nullptr}}, "`ShiftLeft` is a modifier key"},
      {"right Alt", {{"mute", nullptr}, {"pushToTalk", "AltRight"}}, "`AltRight` is a modifier key"},
      {"Meta", {{"mute", "MetaLeft"}, {"pushToTalk", nullptr}}, "is a modifier key"},
      {"Escape", {{"mute", "Escape"}, {"pushToTalk", nullptr}}, "`Escape` is reserved"},
      {"Enter", {{"mute", nullptr}, {"pushToTalk", "Enter"}}, "`Enter` is reserved"},
      {"Space", {{"mute", "Space"}, {"pushToTalk", nullptr}}, "`Space` is reserved"},
      {"the same key twice",
       {{"mute", "F9"}, {"pushToTalk", "F9"}},
       "invalid argument `pushToTalk` of command `set_shortcuts`: `F9` is the same key as `mute`"},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto bindings = shortcut_bindings_argument(c.args);
    if (!c.error) {
      ASSERT_TRUE(bindings.ok()) << bindings.error().message;
      EXPECT_EQ(bindings.value().mute,
                c.args["mute"].is_null() ? std::nullopt : std::optional(c.args["mute"].get<std::string>()));
    } else {
      ASSERT_FALSE(bindings.ok());
      EXPECT_NE(bindings.error().message.find(*c.error), std::string::npos) << bindings.error().message;
    }
  }
}

struct Press {
  const char* code;
  bool pressed;
};

struct TranslateCase {
  const char* what;
  std::vector<Press> presses;
  std::vector<ShortcutEvent> events;
};

TEST(ShortcutTranslator, OneToggleAPressAndOnePushToTalkStateChange) {
  const ShortcutEvent toggle{Action::mute_toggle, true};
  const ShortcutEvent talk{Action::push_to_talk, true};
  const ShortcutEvent quiet{Action::push_to_talk, false};
  const std::vector<TranslateCase> cases{
      {"mute press and release", {{"KeyM", true}, {"KeyM", false}}, {toggle}},
      {"mute auto-repeat", {{"KeyM", true}, {"KeyM", true}, {"KeyM", true}, {"KeyM", false}}, {toggle}},
      {"two mute presses",
       {{"KeyM", true}, {"KeyM", false}, {"KeyM", true}, {"KeyM", false}},
       {toggle, toggle}},
      {"talk held with repeats", {{"F9", true}, {"F9", true}, {"F9", true}, {"F9", false}}, {talk, quiet}},
      {"talk release never pressed", {{"F9", false}}, {}},
      {"other keys", {{"KeyA", true}, {"KeyA", false}, {"F10", true}}, {}},
      {"toggle while talking",
       {{"F9", true}, {"KeyM", true}, {"KeyM", false}, {"F9", false}},
       {talk, toggle, quiet}},
  };
  for (const TranslateCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShortcutTranslator translator;
    EXPECT_FALSE(translator.rebind({"KeyM", "F9"}));
    std::vector<ShortcutEvent> events;
    for (const Press& press : c.presses)
      if (auto event = translator.key(press.code, press.pressed)) events.push_back(*event);
    EXPECT_EQ(events, c.events);
  }
}

TEST(ShortcutTranslator, ReleasesAHeldPushToTalkKeyThatLosesItsBinding) {
  ShortcutTranslator translator;
  (void)translator.rebind({std::nullopt, "F9"});
  ASSERT_TRUE(translator.key("F9", true));
  // The same binding again (the page re-sends its settings): still held, nothing said.
  EXPECT_FALSE(translator.rebind({"KeyM", "F9"}));
  EXPECT_EQ(translator.rebind({"KeyM", "F8"}), (ShortcutEvent{Action::push_to_talk, false}));
  // The old key's release is no longer a shortcut, and the new key starts afresh.
  EXPECT_FALSE(translator.key("F9", false));
  EXPECT_EQ(translator.key("F8", true), (ShortcutEvent{Action::push_to_talk, true}));
}

TEST(ShortcutEvent, PayloadsAsThePageReadsThem) {
  EXPECT_EQ(ShortcutEvent({Action::mute_toggle, true}).to_json(), json({{"action", "mute-toggle"}}));
  EXPECT_EQ(ShortcutEvent({Action::push_to_talk, false}).to_json(),
            json({{"action", "push-to-talk"}, {"pressed", false}}));
}

// Stands in for the OS watcher: records starts and stops, and lets the test press keys.
class StandInKeys final : public platform::GlobalKeys {
 public:
  platform::KeyWatchState state{true, {}, {}};
  int starts = 0;
  int stops = 0;
  int probes = 0;

  platform::KeyWatchState probe() override {
    ++probes;
    return state;
  }
  platform::KeyWatchState start(KeySink sink) override {
    ++starts;
    if (state.available) {
      std::lock_guard lock(mutex_);
      sink_ = std::move(sink);
    }
    return state;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    if (sink_) ++stops;
    sink_ = nullptr;
  }
  // False when no watch runs (the key goes nowhere).
  bool press(const char* code, bool pressed) {
    std::lock_guard lock(mutex_);
    if (!sink_) return false;
    sink_(code, pressed);
    return true;
  }

 private:
  std::mutex mutex_;
  KeySink sink_;
};

class ShortcutCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOptions options;
    options.global_keys = keys;
    host = Host::create(test::confined_platform(dir.path()), shell, options);
  }
  CommandAnswer set(json mute, json talk) {
    auto answer =
        test::dispatch(*host, "set_shortcuts", {{"mute", std::move(mute)}, {"pushToTalk", std::move(talk)}});
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(CommandAnswer::failure("no answer"));
  }

  test::TempDir dir;
  test::FakeShell shell;
  std::shared_ptr<StandInKeys> keys = std::make_shared<StandInKeys>();
  std::unique_ptr<Host> host;
};

TEST_F(ShortcutCommand, WatchesOnlyWhileAKeyIsBoundAndSendsItsEvents) {
  EXPECT_EQ(set("KeyM", "F9").value, json({{"available", true}}));
  EXPECT_EQ(keys->starts, 1);
  // A second setting while watching keeps the one watch.
  EXPECT_TRUE(set("KeyK", "F9").ok);
  EXPECT_EQ(keys->starts, 1);

  ASSERT_TRUE(keys->press("KeyK", true));
  ASSERT_TRUE(keys->press("KeyK", true));
  ASSERT_TRUE(keys->press("F9", true));
  ASSERT_TRUE(keys->press("KeyM", true));  // no longer bound
  EXPECT_EQ(shell.shortcuts(), (std::vector<std::string>{R"({"action":"mute-toggle"})",
                                                         R"({"action":"push-to-talk","pressed":true})"}));

  // Clearing both ends the watch; the held push-to-talk key is let go for the page.
  EXPECT_EQ(set(nullptr, nullptr).value, json({{"available", true}}));
  EXPECT_EQ(keys->stops, 1);
  EXPECT_FALSE(keys->press("KeyK", true));
  EXPECT_EQ(shell.shortcuts().back(), R"({"action":"push-to-talk","pressed":false})");
}

TEST_F(ShortcutCommand, ReportsAnUnavailableSessionAndKeepsTryingLater) {
  keys->state = {false, "wayland", {}};
  EXPECT_EQ(set(nullptr, nullptr).value, json({{"available", false}, {"reason", "wayland"}}));
  EXPECT_EQ(keys->probes, 1);
  EXPECT_EQ(set("KeyM", nullptr).value, json({{"available", false}, {"reason", "wayland"}}));
  keys->state = {false, "failed", "the hook was refused"};
  EXPECT_EQ(set("KeyM", nullptr).value,
            json({{"available", false}, {"reason", "failed"}, {"detail", "the hook was refused"}}));
  keys->state = {true, {}, {}};
  EXPECT_EQ(set("KeyM", nullptr).value, json({{"available", true}}));
  EXPECT_EQ(keys->starts, 3);
}

TEST_F(ShortcutCommand, RefusedBindingsChangeNothing) {
  ASSERT_TRUE(set("KeyM", "F9").ok);
  const CommandAnswer refused = set("ControlLeft", "F9");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("`ControlLeft` is a modifier key"), std::string::npos);
  ASSERT_TRUE(keys->press("KeyM", true));
  EXPECT_EQ(shell.shortcuts(), std::vector<std::string>{R"({"action":"mute-toggle"})"});
}

TEST(KeyNames, KindsOfTheNaming) {
  EXPECT_EQ(key_kind("KeyM"), KeyKind::ordinary);
  EXPECT_EQ(key_kind("ControlRight"), KeyKind::modifier);
  EXPECT_EQ(key_kind("Tab"), KeyKind::reserved);
  EXPECT_EQ(key_kind("Control"), std::nullopt);  // a KeyboardEvent.key value, not a code
  for (std::string_view name : known_key_names()) EXPECT_TRUE(key_kind(name).has_value()) << name;
}

}  // namespace
}  // namespace tamsell
