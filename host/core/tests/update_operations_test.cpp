// The update operations as the page reaches them through the Host: argument decoding, answers
// from the worker threads, and the end of the program once an installer was started.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "core/host.h"
#include "core/update/update_operations.h"
#include "test_support.h"
#include "update_fakes.h"

namespace tamsell {
namespace {

using nlohmann::json;

constexpr char kEndpoint[] = "https://service.test/updates/latest.json";

class UpdateOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::MinisignFixture::available()) GTEST_SKIP() << "the minisign program is not installed";
    auto parts = std::make_shared<update::UpdateParts>();
    parts->settings.endpoint = kEndpoint;
    parts->settings.public_key_setting = fixture.make_key("stack");
    parts->settings.running_version = "0.1.0";
    parts->settings.target = {"linux-x86_64", ""};
    auto https_owned = std::make_unique<test::FakeHttps>();
    auto launcher_owned = std::make_unique<test::RecordingLauncher>();
    https = https_owned.get();
    launcher = launcher_owned.get();
    parts->https = std::move(https_owned);
    parts->launcher = std::move(launcher_owned);
    parts->crypto = platform::make_signature_crypto();
    HostOptions options;
    options.update = std::move(parts);
    host = Host::create(test::confined_platform(dir.path()), shell, std::move(options));
  }

  // Runs one operation and waits for its answer, from whichever thread it comes.
  CommandAnswer call(std::string_view name, const json& args) {
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = answered->get_future();
    EXPECT_TRUE(
        host->update_operation(name, args, [answered](const CommandAnswer& a) { answered->set_value(a); }));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return answer.get();
  }

  void publish(const std::string& package, const std::string& key) {
    https->answers[kEndpoint] = {200,
                                 json{{"version", "0.2.0"},
                                      {"url", "https://service.test/pkg"},
                                      {"signature", fixture.sign(key, package)}}
                                     .dump(),
                                 ""};
    https->answers["https://service.test/pkg"] = {200, package, ""};
  }

  test::TempDir dir;
  test::MinisignFixture fixture{dir.path()};
  test::FakeShell shell;
  test::FakeHttps* https = nullptr;
  test::RecordingLauncher* launcher = nullptr;
  std::unique_ptr<Host> host;
};

TEST_F(UpdateOperationsTest, CheckDownloadInstallEndsTheProgramLikeFinishExit) {
  publish("installer bytes", "stack");
  const CommandAnswer checked = call("check", {{"timeout_ms", 8000}});
  ASSERT_TRUE(checked.ok) << checked.value.dump();
  EXPECT_EQ(checked.value["version"], "0.2.0");
  const json handle{{"handle", checked.value["handle"]}};
  ASSERT_TRUE(call("download", handle).ok);
  EXPECT_TRUE(shell.exit_codes.empty());
  const CommandAnswer installed = call("install", handle);
  ASSERT_TRUE(installed.ok) << installed.value.dump();
  EXPECT_EQ(launcher->started.size(), 1u);
  // The end comes from the host's worker, behind any sound command still running.
  ASSERT_TRUE(shell.wait_for_exit());
  EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
  EXPECT_EQ(shell.exits_off_gui, 0) << "the loop is ended from its own thread";
  // The close that follows is no longer vetoed.
  EXPECT_FALSE(host->handle_close_requested(shell.main));
}

TEST_F(UpdateOperationsTest, FailuresKeepTheProgramRunning) {
  publish("installer bytes", "stack");
  auto handle = json{{"handle", call("check", {{"timeout_ms", 8000}}).value["handle"]}};
  // Installing before the download, with a starter that fails, and after a refused package.
  EXPECT_FALSE(call("install", handle).ok);
  ASSERT_TRUE(call("download", handle).ok);
  launcher->failure = "No such file or directory (os error 2)";
  const CommandAnswer failed = call("install", handle);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "No such file or directory (os error 2)");

  fixture.make_key("intruder");
  publish("evil bytes", "intruder");
  handle = json{{"handle", call("check", {{"timeout_ms", 8000}}).value["handle"]}};
  EXPECT_FALSE(call("download", handle).ok);
  launcher->failure.clear();
  EXPECT_FALSE(call("install", handle).ok);
  EXPECT_TRUE(call("release", handle).ok);
  EXPECT_FALSE(call("release", handle).ok);

  EXPECT_TRUE(shell.exit_codes.empty());
  EXPECT_TRUE(host->handle_close_requested(shell.main));
}

TEST_F(UpdateOperationsTest, ArgumentsAreCheckedAndOtherNamesAreNotUpdateOperations) {
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, json>>{{"check", json::object()},
                                                 {"check", {{"timeout_ms", "8000"}}},
                                                 {"check", {{"timeout_ms", -1}}},
                                                 {"download", json::object()},
                                                 {"install", {{"handle", "1"}}},
                                                 {"release", {{"handle", 1.5}}}}) {
    const CommandAnswer answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << ' ' << args.dump();
  }
  EXPECT_TRUE(https->requests.empty());
  for (const char* name : {"Check", "finish_exit", "update", ""}) {
    EXPECT_FALSE(host->update_operation(name, json::object(), [](const CommandAnswer&) { FAIL(); })) << name;
  }
  // And the update operations are no host commands.
  EXPECT_FALSE(test::dispatch(*host, "check", {{"timeout_ms", 8000}}));
}

}  // namespace
}  // namespace tamsell
