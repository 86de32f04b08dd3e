// The Windows shell's own rules end to end against a stand-in web view: the view's settings,
// the keys refused, the front end served with the content policy, web messages carried to a
// real host (its update service over a stand-in HTTPS client) and answered, other pages
// refused. The COM layer around the real control is not part of this program.
#include "app_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/bridge_protocol.h"
#include "common/content_policy.h"
#include "core/host.h"
#include "core/update/update_operations.h"
#include "platform/update_platform.h"
#include "shell/common/embedded_files.h"
#include "tamsell/build_settings.h"
#include "test_support.h"

namespace tamsell::shell::webview2 {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kAppPage[] = "https://app.tamsell.invalid/index.html";
constexpr char kOtherPage[] = "https://evil.example/index.html";

// The control as the rules see it: the document it shows and the messages posted to it.
class StandInView final : public WebViewPort {
 public:
  std::string source() const override { return shown; }
  void post_json(const std::string& text) override { posted.push_back(json::parse(text)); }

  std::string shown = kAppPage;
  std::vector<json> posted;
};

// The GUI thread's queue: the host's workers post answers here; the test runs them.
class GuiQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }
  // Runs the tasks posted within `limit`; false when none came.
  bool run_posted(std::chrono::milliseconds limit = 20s) {
    std::deque<std::function<void()>> tasks;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_for(lock, limit, [this] { return !tasks_.empty(); })) return false;
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// The update endpoint: answers every request with `status` and no body.
class StandInHttps final : public platform::HttpsClient {
 public:
  explicit StandInHttps(int status) : status_(status) {}
  platform::Result<platform::HttpsResponse> get(const platform::HttpsRequest& request) override {
    std::lock_guard lock(mutex_);
    urls_.push_back(request.url);
    return platform::HttpsResponse{status_, {}};
  }
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  int status_;
  std::mutex mutex_;
  std::vector<std::string> urls_;
};

class NoLauncher final : public platform::PackageLauncher {
 public:
  platform::Result<void> start_installer(std::span<const std::uint8_t>, platform::PackageKind) override {
    return platform::Error{"no installer in this test"};
  }
};

class AppPageTest : public ::testing::Test {
 protected:
  // A host whose update service asks the stand-in endpoint, answering with `status`.
  void start_host(int status, KeyRules rules = {}) {
    auto parts = std::make_shared<update::UpdateParts>();
    parts->settings.endpoint = build::kUpdateEndpoint;
    parts->settings.running_version = build::kVersion;
    parts->settings.target = {build::kUpdateTarget, build::kInstallerKind};
    auto https = std::make_unique<StandInHttps>(status);
    https_ = https.get();
    parts->https = std::move(https);
    parts->crypto = platform::make_signature_crypto();
    parts->launcher = std::make_unique<NoLauncher>();
    HostOptions options;
    options.update = std::move(parts);
    host_ = Host::create(test::confined_platform(dir_.path()), shell_, std::move(options));
    bridge_.set_host(host_.get());
    page_ = std::make_unique<AppPage>(
        view_, bridge_, embedded_files(), [this](std::function<void()> task) { gui_.post(std::move(task)); },
        rules);
  }

  void TearDown() override {
    bridge_.set_host(nullptr);
    host_.reset();
  }

  test::TempDir dir_;
  test::FakeShell shell_;
  StandInView view_;
  GuiQueue gui_;
  PageBridge bridge_{kAppOrigin};
  StandInHttps* https_ = nullptr;
  std::unique_ptr<Host> host_;
  std::unique_ptr<AppPage> page_;
};

// The page's update calls reach the update service through web messages and are answered
// under their ids, on the GUI thread, for either outcome of the endpoint.
TEST_F(AppPageTest, UpdateCallsReachTheUpdateServiceAndAreAnswered) {
  struct Case {
    int status;
    json answer;
  };
  const Case cases[] = {
      {204, {{"id", 5}, {"ok", true}, {"value", nullptr}}},
      {503, {{"id", 5}, {"ok", false}, {"value", "the update endpoint answered with status 503"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TearDown();
    view_.posted.clear();
    start_host(c.status);
    page_->on_web_message(kAppPage,
                          R"({"id": 5, "kind": "update", "name": "check", "args": {"timeout_ms": 5000}})");
    ASSERT_TRUE(gui_.run_posted()) << "no answer to the check";
    ASSERT_EQ(view_.posted.size(), 1u);
    EXPECT_EQ(view_.posted[0], c.answer);
    EXPECT_EQ(https_->urls(), std::vector<std::string>{build::kUpdateEndpoint});
  }
  // An operation answered at once, still through the GUI thread.
  view_.posted.clear();
  page_->on_web_message(kAppPage,
                        R"({"id": 6, "kind": "update", "name": "release", "args": {"handle": 99}})");
  ASSERT_TRUE(gui_.run_posted(1s));
  ASSERT_EQ(view_.posted.size(), 1u);
  EXPECT_EQ(view_.posted[0]["id"], 6);
  EXPECT_EQ(view_.posted[0]["ok"], false);
}

TEST_F(AppPageTest, AWebMessageFromAnotherOriginIsRefusedAndHearsNoEvents) {
  start_host(204);
  page_->on_web_message(kOtherPage,
                        R"({"id": 1, "kind": "update", "name": "check", "args": {"timeout_ms": 5000}})");
  page_->on_web_message(kOtherPage, R"({"id": 2, "kind": "command", "name": "finish_exit"})");
  ASSERT_TRUE(gui_.run_posted(1s));
  EXPECT_EQ(
      view_.posted,
      (std::vector<json>{
          {{"id", 1}, {"ok", false}, {"value", "update check refused outside the app's own page"}},
          {{"id", 2}, {"ok", false}, {"value", "command finish_exit refused outside the app's own page"}}}));
  EXPECT_TRUE(https_->urls().empty());
  EXPECT_TRUE(shell_.exit_codes.empty());

  // Events go to the app's page only, and to nothing once the program is ending.
  view_.posted.clear();
  view_.shown = kOtherPage;
  page_->send_events(R"([["exit-requested",null]])");
  EXPECT_TRUE(view_.posted.empty());
  view_.shown = kAppPage;
  page_->send_events(R"([["exit-requested",null]])");
  EXPECT_EQ(view_.posted, std::vector<json>{json::parse(R"({"events":[["exit-requested",null]]})")});
  page_->detach();
  page_->send_events(R"([["exit-requested",null]])");
  page_->on_web_message(kAppPage, R"({"id": 3, "kind": "command", "name": "windows_version"})");
  EXPECT_FALSE(gui_.run_posted(200ms));
  EXPECT_EQ(view_.posted.size(), 1u);
}

// An application's window, not a browser's: no browser menu (the page has its own edit menu
// in text fields), no developer tools outside a developer's run, no reload, print or find keys;
// the editing keys reach the page.
TEST_F(AppPageTest, TheViewIsSetUpAsAnApplicationWindow) {
  start_host(204);
  const ViewSettings settings = page_->settings();
  EXPECT_FALSE(settings.default_context_menus);
  EXPECT_FALSE(settings.developer_tools);
  EXPECT_FALSE(settings.status_bar);
  EXPECT_FALSE(settings.zoom_control);
  EXPECT_TRUE(settings.web_messages);

  constexpr Modifiers kNone{};
  constexpr Modifiers kCtrl{.ctrl = true};
  struct Case {
    const char* name;
    bool down;
    UINT key;
    Modifiers held;
    bool refused;
  };
  const Case cases[] = {
      {"F5", true, VK_F5, kNone, true},
      {"Ctrl+R", true, 'R', kCtrl, true},
      {"F12", true, VK_F12, kNone, true},
      {"Ctrl+P", true, 'P', kCtrl, true},
      {"F5 released", false, VK_F5, kNone, false},
      {"Ctrl+C", true, 'C', kCtrl, false},
      {"Ctrl+V", true, 'V', kCtrl, false},
      {"Ctrl+X", true, 'X', kCtrl, false},
  };
  for (const Case& c : cases) EXPECT_EQ(page_->refuses_key(c.down, c.key, c.held), c.refused) << c.name;

  // A developer's run: the tools are on and their key passes; reload stays refused.
  TearDown();
  start_host(204, KeyRules{.developer_tools = true});
  EXPECT_TRUE(page_->settings().developer_tools);
  EXPECT_FALSE(page_->refuses_key(true, VK_F12, kNone));
  EXPECT_TRUE(page_->refuses_key(true, VK_F5, kNone));
}

TEST_F(AppPageTest, NavigationAndDevicesStayWithTheAppsOrigin) {
  start_host(204);
  EXPECT_TRUE(page_->allows_navigation(kAppPage));
  for (const char* elsewhere : {"file:///C:/Users/user/Desktop/photo.png", kOtherPage, "about:blank",
                                "https://app.tamsell.invalid.evil.example/"}) {
    EXPECT_FALSE(page_->allows_navigation(elsewhere)) << elsewhere;
  }
  EXPECT_TRUE(page_->allows(Permission::camera, kAppPage));
  EXPECT_TRUE(page_->allows(Permission::microphone, kAppPage));
  EXPECT_TRUE(page_->allows(Permission::clipboard_read, kAppPage));
  EXPECT_FALSE(page_->allows(Permission::other, kAppPage));
  EXPECT_FALSE(page_->allows(Permission::camera, kOtherPage));
}

TEST_F(AppPageTest, TheFrontEndIsServedWithTheContentPolicy) {
  start_host(204);
  const WebResponse start = page_->serve("GET", "https://app.tamsell.invalid/index.html?from=tray#top");
  ASSERT_EQ(start.status, 200);
  const auto header = [&start](std::string_view name) {
    for (const auto& [key, value] : start.headers)
      if (key == name) return value;
    return std::string();
  };
  EXPECT_EQ(header("Content-Security-Policy"),
            content_policy(kAppOrigin.origin, build::kServiceOrigin, build::kServiceAuthority));
  EXPECT_EQ(header("Content-Type").rfind("text/html", 0), 0u) << header("Content-Type");
  EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(start.body.find("/tamsell-host/transport.js"), std::string::npos)
      << "the page loads the transport";

  struct Case {
    const char* method;
    const char* uri;
    int status;
  };
  const Case refused[] = {
      {"GET", "https://app.tamsell.invalid/no-such-file.js", 404},
      {"GET", "https://evil.example/", 404},
      {"POST", "https://app.tamsell.invalid/index.html", 405},
  };
  for (const Case& c : refused) {
    const WebResponse response = page_->serve(c.method, c.uri);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.uri;
    EXPECT_TRUE(response.body.empty());
  }
}

// A damaged stream in the table is a server error, not a truncated file.
TEST(AppPageFrontEnd, ADamagedFileIsAServerError) {
  static const unsigned char kNotBrotli[] = {0xff, 0xff, 0xff, 0xff};
  const EmbeddedFile files[] = {
      {"/index.html", "text/html; charset=utf-8", kNotBrotli, sizeof kNotBrotli, 64}};
  StandInView view;
  PageBridge bridge(kAppOrigin);
  AppPage page(view, bridge, files, [](const std::function<void()>& /*task*/) {}, {});
  EXPECT_EQ(page.serve("GET", kAppPage).status, 500);
}

}  // namespace
}  // namespace tamsell::shell::webview2
