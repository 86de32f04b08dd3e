// The Windows watcher of global keys: the virtual-key table, and the low-level hook for real
// (Wine hands keys sent with SendInput to low-level hooks as Windows does).

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/shortcuts/key_names.h"
#include "platform/global_keys.h"
#include "platform/win32/vk_key_names.h"

namespace tamsell {
namespace {

TEST(VkKeyNames, EveryNamedKeyIsKnownAndTheExtendedFlagSplitsKeys) {
  int named = 0;
  for (unsigned vk = 0; vk < 256; ++vk) {
    for (bool extended : {false, true}) {
      const std::string_view name = platform::vk_key_name(vk, extended);
      if (name.empty()) continue;
      ++named;
      EXPECT_TRUE(key_kind(name).has_value()) << vk << " → " << name;
    }
  }
  EXPECT_GT(named, 200);

  struct Case {
    unsigned vk;
    bool extended;
    std::string_view name;
  };
  for (const Case& c :
       {Case{'M', false, "KeyM"}, Case{VK_F9, false, "F9"}, Case{VK_RETURN, false, "Enter"},
        Case{VK_RETURN, true, "NumpadEnter"}, Case{VK_HOME, true, "Home"}, Case{VK_HOME, false, "Numpad7"},
        Case{VK_RCONTROL, true, "ControlRight"}, Case{VK_MENU, true, "AltRight"},
        Case{VK_OEM_3, false, "Backquote"}, Case{VK_LBUTTON, false, ""}}) {
    EXPECT_EQ(platform::vk_key_name(c.vk, c.extended), c.name) << c.vk << (c.extended ? " extended" : "");
  }
}

struct Key {
  std::string code;
  bool pressed;
  bool operator==(const Key&) const = default;
};

void send_key(WORD vk, bool pressed) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = pressed ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1U) << GetLastError();
}

TEST(GlobalKeysHook, HearsKeysSentToTheSystemAndStopsHearingAfterStop) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Key> keys;
  auto watcher = platform::make_global_keys();
  const platform::KeyWatchState state = watcher->start([&](std::string_view code, bool pressed) {
    std::lock_guard lock(mutex);
    keys.push_back({std::string(code), pressed});
    arrived.notify_all();
  });
  ASSERT_TRUE(state.available) << state.reason << ": " << state.detail;
  // A second watch in the same process is refused rather than stealing the first one's keys.
  EXPECT_FALSE(platform::make_global_keys()->start([](std::string_view, bool) {}).available);

  send_key(VK_F9, true);
  send_key(VK_F9, false);
  send_key('M', true);
  send_key('M', false);
  const std::vector<Key> expected{{"F9", true}, {"F9", false}, {"KeyM", true}, {"KeyM", false}};
  {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return keys.size() >= expected.size(); });
    EXPECT_EQ(keys, expected);
  }

  watcher->stop();
  send_key(VK_F9, true);
  send_key(VK_F9, false);
  Sleep(200);
  std::lock_guard lock(mutex);
  EXPECT_EQ(keys.size(), expected.size()) << "keys reached the sink after stop";
}

}  // namespace
}  // namespace tamsell
