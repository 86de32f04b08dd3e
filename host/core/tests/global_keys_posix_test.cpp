// The Linux watcher of global keys against an X server of the test's own (Xvfb): keys typed
// through XTest, as any program's keys come, reach the sink by name; sessions that give no
// global keys say why.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/shortcuts/key_names.h"
#include "platform/global_keys.h"
#include "platform/posix/x11_key_names.h"

extern char** environ;

namespace tamsell {
namespace {

// Sets an environment variable (or removes it: nullopt) for one test, then puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

// An Xvfb of this test, on the display number it picks itself.
class OwnXServer {
 public:
  OwnXServer() {
    std::array<int, 2> fds{};
    if (::pipe(fds.data()) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    std::vector<std::string> words{"Xvfb", "-displayfd", fd_text, "-nolisten",
                                   "tcp",  "-screen",    "0",     "640x480x24"};
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~OwnXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Key {
  std::string code;
  bool pressed;
  bool operator==(const Key&) const = default;
};

class KeyLog {
 public:
  platform::GlobalKeys::KeySink sink() {
    return [this](std::string_view code, bool pressed) {
      std::lock_guard lock(mutex_);
      keys_.push_back({std::string(code), pressed});
      arrived_.notify_all();
    };
  }
  std::vector<Key> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return keys_.size() >= count; });
    return keys_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Key> keys_;
};

void type_keys(Display* display, const std::vector<std::pair<KeySym, bool>>& keys) {
  for (const auto& [sym, pressed] : keys)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), pressed ? True : False, CurrentTime);
  XSync(display, False);
}

TEST(GlobalKeysX11, HearsKeysTypedForOtherProgramsByName) {
  OwnXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ScopedEnv display("DISPLAY", server.display());
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ScopedEnv session("XDG_SESSION_TYPE", "x11");

  auto keys = platform::make_global_keys();
  EXPECT_TRUE(keys->probe().available);
  KeyLog log;
  const platform::KeyWatchState state = keys->start(log.sink());
  ASSERT_TRUE(state.available) << state.reason << " " << state.detail;

  Display* typist = XOpenDisplay(server.display().c_str());
  ASSERT_NE(typist, nullptr);
  // A window of another program has the focus; the watcher never grabs, so it still gets keys.
  Window other = XCreateSimpleWindow(typist, DefaultRootWindow(typist), 0, 0, 100, 100, 0, 0, 0);
  XMapWindow(typist, other);
  XSync(typist, False);
  XSetInputFocus(typist, other, RevertToParent, CurrentTime);
  XSelectInput(typist, other, KeyPressMask);
  type_keys(typist, {{XK_F9, true}, {XK_F9, false}, {XK_m, true}, {XK_m, false}, {XK_KP_Enter, true}});

  const std::vector<Key> expected{
      {"F9", true}, {"F9", false}, {"KeyM", true}, {"KeyM", false}, {"NumpadEnter", true}};
  EXPECT_EQ(log.wait_for(expected.size()), expected);
  // The focused window got the key as well.
  XEvent event;
  EXPECT_TRUE(XCheckTypedWindowEvent(typist, other, KeyPress, &event));

  keys->stop();
  type_keys(typist, {{XK_KP_Enter, false}, {XK_F9, true}, {XK_F9, false}});
  XSync(typist, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(log.wait_for(0).size(), expected.size()) << "keys reached the sink after stop";
  XCloseDisplay(typist);
}

struct SessionCase {
  const char* what;
  std::optional<std::string> display;
  std::optional<std::string> wayland_display;
  std::optional<std::string> session_type;
  std::string reason;
};

TEST(GlobalKeysX11, SessionsWithoutGlobalKeysSayWhy) {
  const std::vector<SessionCase> cases{
      {"Wayland session with XWayland", ":0", "wayland-0", "wayland", "wayland"},
      {"Wayland display without X", std::nullopt, "wayland-0", std::nullopt, "wayland"},
      {"no display at all", std::nullopt, std::nullopt, std::nullopt, "no-display"},
      {"an X display nobody serves", ":93", std::nullopt, "x11", "no-display"},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    ScopedEnv session("XDG_SESSION_TYPE", c.session_type);
    auto keys = platform::make_global_keys();
    EXPECT_EQ(keys->probe().reason, c.reason);
    const platform::KeyWatchState started = keys->start([](std::string_view, bool) {});
    EXPECT_FALSE(started.available);
    EXPECT_EQ(started.reason, c.reason);
  }
}

TEST(GlobalKeysX11, EveryNamedKeysymHasAKnownName) {
  int named = 0;
  auto check = [&named](unsigned long sym) {
    const std::string_view name = platform::x11_key_name(sym);
    if (name.empty()) return;
    ++named;
    EXPECT_TRUE(key_kind(name).has_value()) << std::hex << sym << " → " << name;
  };
  for (unsigned long sym = 0; sym <= 0xffff; ++sym) check(sym);
  for (unsigned long sym = 0x1008ff00; sym <= 0x1008ffff; ++sym) check(sym);
  EXPECT_EQ(platform::x11_key_name(XK_KP_Home), "Numpad7");
  EXPECT_EQ(platform::x11_key_name(XK_Cyrillic_ve), "");
  EXPECT_GT(named, 100);
}

}  // namespace
}  // namespace tamsell
