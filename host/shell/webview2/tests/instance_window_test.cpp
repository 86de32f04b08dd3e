// The running copy's message window and a new start's request to it, across threads as across
// processes: the answer is what the running copy's host says. Needs a display (Wine's windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/instance_platform.h"
#include "platform/win32/instance_win.h"

namespace tamsell::platform {
namespace {

// The running copy: its message window on a thread of its own with a message loop.
class Holder {
 public:
  explicit Holder(const std::string& endpoint) {
    std::promise<bool> ready;
    auto created = ready.get_future();
    thread_ = std::thread([this, endpoint, ready = std::move(ready)]() mutable {
      auto window = win::InstanceWindow::create(endpoint, [this] {
        ++requests;
        return !exiting.load();
      });
      thread_id_ = GetCurrentThreadId();
      ready.set_value(window.ok());
      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    if (!created.get()) throw std::runtime_error("no message window");
  }
  ~Holder() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

  std::atomic<bool> exiting{false};
  std::atomic<int> requests{0};

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

TEST(InstanceWindow, ANewStartGetsTheRunningCopysAnswer) {
  // Asking never takes the claim, so the data folder is never made.
  const auto data = std::filesystem::temp_directory_path() / "tamsell-window-test";
  auto made = make_instance_claim(data, "window" + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(made);
  InstanceClaim& claim = *made.value();
  {
    Holder holder(claim.endpoint());
    auto shown = claim.ask_to_show(std::chrono::milliseconds(2000));
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(shown.value(), InstanceReply::shown);
    holder.exiting = true;
    auto ending = claim.ask_to_show(std::chrono::milliseconds(2000));
    ASSERT_TRUE(ending) << ending.error().message;
    EXPECT_EQ(ending.value(), InstanceReply::exiting);
    EXPECT_EQ(holder.requests.load(), 2);
  }
  EXPECT_FALSE(claim.ask_to_show(std::chrono::milliseconds(200)).ok()) << "the window went with its holder";
}

TEST(InstanceWindow, AnotherDataFolderIsNotAsked) {
  const auto data = std::filesystem::temp_directory_path() / "tamsell-window-test";
  auto mine = make_instance_claim(data / "mine", "mine" + std::to_string(GetCurrentProcessId()));
  auto other = make_instance_claim(data / "other", "other" + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(mine && other);
  Holder holder(mine.value()->endpoint());
  EXPECT_FALSE(other.value()->ask_to_show(std::chrono::milliseconds(200)).ok());
  EXPECT_EQ(holder.requests.load(), 0);
}

}  // namespace
}  // namespace tamsell::platform
