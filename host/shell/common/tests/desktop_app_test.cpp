// The program's assembly as both shells run it, over a stand-in backend: the order of start
// and end, start-up failures logged and shown once, the window's, tray's and later start's
// rules answered by a real host, and the page's update calls reaching an update service.
#include "desktop_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bridge_protocol.h"
#include "platform/instance_platform.h"
#include "test_support.h"

namespace tamsell::shell {
namespace {

using nlohmann::json;

constexpr AppOrigin kOrigin{"tamsell://app"};

class LaterStartClaim final : public platform::InstanceClaim {
 public:
  platform::Result<bool> try_take() override { return true; }
  platform::Result<platform::InstanceReply> ask_to_show(std::chrono::milliseconds) override {
    return platform::Error{"not in this test"};
  }
  std::string endpoint() const override { return "/run/test/instance"; }
};

// Records the steps the assembly asks for; each step can fail, the loop runs `loop`.
class StandInBackend final : public AppBackend {
 public:
  Shell& shell() override { return shell_; }
  AppOrigin app_origin() const override { return kOrigin; }
  std::optional<StartFailure> open_window(PageBridge& bridge, AppEvents& events) override {
    steps.emplace_back("open_window");
    bridge_ = &bridge;
    events_ = &events;
    return fail_open;
  }
  std::optional<std::string> serve_later_starts(const platform::InstanceClaim& claim) override {
    steps.push_back("serve " + claim.endpoint());
    return fail_serve;
  }
  std::optional<StartFailure> start() override {
    steps.emplace_back("start");
    return fail_start;
  }
  int run_event_loop() override {
    steps.emplace_back("loop");
    return loop ? loop(*events_, *bridge_) : 0;
  }
  void stop() override { steps.emplace_back("stop"); }
  void show_start_failure(const std::optional<std::filesystem::path>& log_file) override {
    steps.emplace_back("shown");
    shown_log = log_file;
  }

  test::FakeShell shell_;
  std::vector<std::string> steps;
  std::optional<StartFailure> fail_open, fail_start;
  std::optional<std::string> fail_serve;
  std::function<int(AppEvents&, PageBridge&)> loop;
  std::optional<std::filesystem::path> shown_log;

 private:
  PageBridge* bridge_ = nullptr;
  AppEvents* events_ = nullptr;
};

// The reply to one call of the app's page, answered before receive returns.
json call(const PageBridge& bridge, const json& envelope) {
  json reply;
  bridge.receive(envelope.dump(), "tamsell://app/index.html",
                 [&reply](const std::string& text) { reply = json::parse(text); });
  return reply;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DesktopApp : public ::testing::Test {
 protected:
  // The failure log goes where the program's own platform puts it: the data folder under
  // XDG_DATA_HOME, here a folder of the test's.
  DesktopApp() { env_.set("XDG_DATA_HOME", (dir_.path() / "xdg").string()); }

  int run(const platform::InstanceClaim* claim = nullptr, HostOptions options = {}) {
    return run_with(backend_, claim, std::move(options));
  }
  int run_with(StandInBackend& backend, const platform::InstanceClaim* claim = nullptr,
               HostOptions options = {}) {
    return run_desktop_app(backend, test::confined_platform(dir_.path()), claim, std::move(options));
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  StandInBackend backend_;
};

TEST_F(DesktopApp, ARunOpensServesStartsLoopsAndStops) {
  LaterStartClaim claim;
  backend_.loop = [](AppEvents&, PageBridge&) { return 7; };
  EXPECT_EQ(run(&claim), 7);
  EXPECT_EQ(backend_.steps,
            (std::vector<std::string>{"open_window", "serve /run/test/instance", "start", "loop", "stop"}));
  EXPECT_TRUE(backend_.shell_.exit_codes.empty());

  // Without a claim no later starts are served; a listener that fails does not end the program.
  backend_.steps.clear();
  backend_.fail_serve = "address in use";
  EXPECT_EQ(run(&claim), 7);
  EXPECT_EQ(backend_.steps.back(), "stop");
  EXPECT_FALSE(backend_.shown_log) << "a failed listener is no start-up failure";
}

// Whichever step fails, the reason lands in the log, the user is shown the message once, the
// program ends with 1, and the backend is stopped.
TEST_F(DesktopApp, AStartUpFailureIsLoggedShownOnceAndEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void(StandInBackend&)> arrange;
    std::vector<std::string> steps;
    std::vector<int> exit_codes;  // what the backend's shell was asked to end the loop with
  };
  const Case cases[] = {
      {"window",
       [](StandInBackend& b) { b.fail_open = "the web profile has no storage"; },
       {"open_window", "shown", "stop"},
       {}},
      {"start",
       [](StandInBackend& b) { b.fail_start = "no tray: the notification area refused the icon"; },
       {"open_window", "start", "shown", "stop"},
       {}},
      {"in the loop",
       [](StandInBackend& b) {
         b.loop = [](AppEvents& events, PageBridge&) {
           events.start_failed("no tray: the notification area refused the icon");
           events.start_failed("a second reason nobody is shown");
           return 0;  // the loop ends as asked, with the status the backend's shell was given
         };
       },
       {"open_window", "start", "loop", "shown", "stop"},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInBackend backend;
    c.arrange(backend);
    EXPECT_EQ(run_with(backend), 1);
    EXPECT_EQ(backend.steps, c.steps);
    EXPECT_EQ(backend.shell_.exit_codes, c.exit_codes);
    ASSERT_TRUE(backend.shown_log);
    const std::string log = read_file(*backend.shown_log);
    EXPECT_NE(
        log.find(c.steps.size() == 3 ? "the web profile has no storage" : "no tray: the notification area"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("a second reason"), std::string::npos);
  }
}

// The window's close, the tray's menu and a later start answered by the host.
TEST_F(DesktopApp, WindowTrayAndLaterStartsFollowTheHostsRules) {
  backend_.loop = [this](AppEvents& events, PageBridge&) {
    EXPECT_TRUE(events.close_requested()) << "closing hides the window";
    EXPECT_EQ(backend_.shell_.main.calls, std::vector<std::string>{"hide"});
    EXPECT_TRUE(events.second_start());
    events.tray_menu("show");
    events.tray_menu("no-such-entry");
    EXPECT_EQ(backend_.shell_.exit_requests, 0);
    events.tray_menu("exit");
    EXPECT_EQ(backend_.shell_.exit_requests, 1) << "the tray's exit asks the page first";
    return 0;
  };
  EXPECT_EQ(run(), 0);
  const auto& calls = backend_.shell_.main.calls;
  EXPECT_GE(std::count(calls.begin(), calls.end(), "show"), 2) << "second start and tray show it";
}

// A notification the page shows comes back, when clicked, as the window shown and its tag.
TEST_F(DesktopApp, ANotificationsClickShowsTheWindowAndTellsThePageItsTag) {
  const json notify = {
      {"id", 3},
      {"kind", "command"},
      {"name", "show_notification"},
      {"args", {{"title", "Аня в комнате «Кухня»"}, {"body", "Звонок идёт."}, {"tag", "\"r1\""}}}};
  json answer;
  backend_.loop = [&](AppEvents& events, PageBridge& bridge) {
    answer = call(bridge, notify);
    events.notification_clicked();
    return 0;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
  using Shown = std::pair<std::string, std::string>;
  EXPECT_EQ(backend_.shell_.notifications, (std::vector<Shown>{{"Аня в комнате «Кухня»", "Звонок идёт."}}));
  EXPECT_EQ(backend_.shell_.clicked_tags, std::vector<std::string>{"\"r1\""});
  EXPECT_EQ(backend_.shell_.main.calls, (std::vector<std::string>{"show", "focus"}));
}

// The page's update calls reach the update service the options carry; without one every update
// fails. Other pages are refused by the same bridge.
TEST_F(DesktopApp, ThePagesUpdateCallsReachTheProgramsUpdateService) {
  const json release = {{"id", 1}, {"kind", "update"}, {"name", "release"}, {"args", {{"handle", 9}}}};
  json answer;
  backend_.loop = [&](AppEvents&, PageBridge& bridge) {
    answer = call(bridge, release);
    json refused;
    bridge.receive(release.dump(), "https://evil.example/",
                   [&refused](const std::string& text) { refused = json::parse(text); });
    EXPECT_EQ(refused["value"], "update release refused outside the app's own page");
    return 0;
  };
  run(nullptr, program_host_options());
  EXPECT_EQ(answer, json({{"id", 1}, {"ok", false}, {"value", "no update handle 9"}}));

  run(nullptr, HostOptions{});
  EXPECT_EQ(answer["value"], "the update service is not available in this build");
}

}  // namespace
}  // namespace tamsell::shell
