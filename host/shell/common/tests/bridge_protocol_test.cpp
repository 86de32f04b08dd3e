// The bridge's answers over a real Host, as both shells hand them to the page.
#include "bridge_protocol.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/host.h"
#include "test_support.h"

namespace tamsell::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr AppOrigin kOrigin{"https://app.tamsell.invalid"};
constexpr char kAppPage[] = "https://app.tamsell.invalid/index.html";

// The reply to one message from `page`, waited for; std::nullopt when the message is no call.
std::optional<json> reply_to(const PageBridge& bridge, std::string_view message,
                             std::string_view page = kAppPage) {
  auto answer = std::make_shared<std::promise<std::string>>();
  const bool call =
      bridge.receive(message, page, [answer](std::string text) { answer->set_value(std::move(text)); });
  if (!call) return std::nullopt;
  return json::parse(answer->get_future().get());
}

// One call of `kind` from the app's page, under id 1; its answer without the id.
json answer_of(const PageBridge& bridge, const char* kind, const char* name, const json& args) {
  auto reply = reply_to(bridge, json({{"id", 1}, {"kind", kind}, {"name", name}, {"args", args}}).dump());
  EXPECT_TRUE(reply);
  if (!reply) return nullptr;
  EXPECT_EQ((*reply)["id"], 1);
  reply->erase("id");
  return *reply;
}

class BridgeProtocol : public ::testing::Test {
 protected:
  BridgeProtocol() : host_(Host::create(test::confined_platform(dir_.path()), shell_)) {
    bridge_.set_host(host_.get());
  }

  std::filesystem::path session_file() const {
    return dir_.path() / "data" / "ru.hollowbright.tamsell" / "session.dpapi";
  }

  test::TempDir dir_;
  test::FakeShell shell_;
  std::unique_ptr<Host> host_;
  PageBridge bridge_{kOrigin};
};

TEST_F(BridgeProtocol, CommandAnswersCarryResultOrFailureText) {
  struct Case {
    const char* command;
    json args;
    bool ok;
    json value;  // the exact value; "…" stands for any failure text
  };
  const std::vector<Case> cases = {
      {"set_call_active", {{"active", true}}, true, nullptr},
      {"set_call_active", {{"active", "true"}}, false, "…"},
      {"load_saved_session", json::object(), true, nullptr},
      {"no_such_command", json::object(), false, "command no_such_command not found"},
      {"finish-exit", json::object(), false, "command finish-exit not found"},
      {"set_call_active", json::array({true}), false,
       "arguments of command set_call_active are not an object"},
  };
  for (const auto& c : cases) {
    const json reply = answer_of(bridge_, "command", c.command, c.args);
    EXPECT_EQ(reply["ok"], c.ok) << c.command << " " << c.args;
    if (c.value == "…") {
      EXPECT_TRUE(reply["value"].is_string()) << reply;
    } else {
      EXPECT_EQ(reply["value"], c.value) << c.command << " " << c.args;
    }
  }
  EXPECT_EQ(answer_of(bridge_, "command", "windows_version", json::object())["value"].size(), 2u);
}

// Update operations share the commands' path and say "update" where commands say "command".
TEST_F(BridgeProtocol, UpdateAnswersAreWordedAsUpdates) {
  struct Case {
    const char* operation;
    json args;
    const char* value;
  };
  const Case cases[] = {
      {"check", {{"timeout_ms", 1000}}, "the update service is not available in this build"},
      {"rollback", json::object(), "update operation rollback not found"},
      {"check", "1000", "arguments of update check are not an object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_of(bridge_, "update", c.operation, c.args), json({{"ok", false}, {"value", c.value}}))
        << c.value;
  }
}

TEST_F(BridgeProtocol, WithoutAHostEveryCallFailsAndNothingThrows) {
  bridge_.set_host(nullptr);
  EXPECT_EQ(answer_of(bridge_, "command", "set_call_active", {{"active", true}}),
            json({{"ok", false}, {"value", "command set_call_active failed: the host is not running"}}));
  EXPECT_EQ(answer_of(bridge_, "update", "check", json::object()),
            json({{"ok", false}, {"value", "update check failed: the host is not running"}}));
}

// The one check of the page: only the app's own origin is answered, whichever kind of call, and
// a refused call never reaches the host.
TEST_F(BridgeProtocol, PagesOtherThanTheAppsOwnAreRefused) {
  const auto save = [](const char* token) {
    return json({{"id", 7}, {"kind", "command"}, {"name", "save_session"}, {"args", {{"token", token}}}})
        .dump();
  };
  EXPECT_EQ(reply_to(bridge_, save("abc")), json({{"id", 7}, {"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(std::filesystem::exists(session_file()));
  std::filesystem::remove(session_file());

  for (const char* page : {"https://evil.example/", "https://app.tamsell.invalid.evil.example/",
                           "https://app.tamsell.invalid@evil.example/", "https://app.tamsell.invalid:8443/",
                           "", "about:blank"}) {
    EXPECT_EQ(
        reply_to(bridge_, save("evil"), page),
        json(
            {{"id", 7}, {"ok", false}, {"value", "command save_session refused outside the app's own page"}}))
        << page;
    EXPECT_EQ(
        reply_to(bridge_, R"({"id": 8, "kind": "update", "name": "install", "args": {"handle": 1}})", page),
        json({{"id", 8}, {"ok", false}, {"value", "update install refused outside the app's own page"}}))
        << page;
  }
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

TEST_F(BridgeProtocol, CallsWithoutKindOrNameAreAnsweredWithAFailure) {
  struct Case {
    const char* message;
    const char* value;
  };
  const Case cases[] = {
      {R"({"id": 9, "name": "load_saved_session"})", "the call is neither a command nor an update"},
      {R"({"id": 9, "kind": "event", "name": "load_saved_session"})",
       "the call is neither a command nor an update"},
      {R"({"id": 9, "kind": "command"})", "the command call has no name"},
      {R"({"id": 9, "kind": "update", "name": 3})", "the update call has no name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply_to(bridge_, c.message), json({{"id", 9}, {"ok", false}, {"value", c.value}}))
        << c.message;
  }
  // Missing args is an empty argument object.
  EXPECT_EQ(reply_to(bridge_, R"({"id": 9, "kind": "command", "name": "load_saved_session"})"),
            json({{"id", 9}, {"ok", true}, {"value", nullptr}}));
}

TEST_F(BridgeProtocol, MessagesThatAreNoCallGetNoAnswer) {
  for (const char* message : {"", "not json", "[1,2]", R"({"kind": "command", "name": "finish_exit"})",
                              R"({"id": "7", "kind": "command", "name": "finish_exit"})",
                              R"({"id": 1.5, "kind": "command", "name": "finish_exit"})"}) {
    EXPECT_FALSE(reply_to(bridge_, message)) << message;
  }
  EXPECT_TRUE(shell_.exit_codes.empty()) << "finish_exit ran from a message that was no call";
}

// A call that waits for the sound helper is answered later, from the host's worker, under its
// own id; the message handler has long returned, and a later call was answered meanwhile.
TEST_F(BridgeProtocol, AWaitingCallIsAnsweredLaterUnderItsId) {
  test::ScopedEnv env;
  test::install_loopback_helper(dir_.path() / "resources");
  env.set("TAMSELL_TEST_LOOPBACK_HEADER_DELAY_MS", "500");
  auto started = std::make_shared<std::promise<std::string>>();
  ASSERT_TRUE(bridge_.receive(R"({"id": 21, "kind": "command", "name": "start_wasapi_capture"})", kAppPage,
                              [started](std::string text) { started->set_value(std::move(text)); }));
  auto start_reply = started->get_future();
  EXPECT_EQ(start_reply.wait_for(0ms), std::future_status::timeout) << "answered before the helper's header";

  const auto version = reply_to(bridge_, R"({"id": 22, "kind": "command", "name": "windows_version"})");
  ASSERT_TRUE(version);
  EXPECT_EQ((*version)["id"], 22);
  EXPECT_EQ(start_reply.wait_for(0ms), std::future_status::timeout) << "the start still waits";

  ASSERT_EQ(start_reply.wait_for(20s), std::future_status::ready);
  const json reply = json::parse(start_reply.get());
  EXPECT_EQ(reply["id"], 21);
  EXPECT_EQ(reply["ok"], true) << reply;
  EXPECT_TRUE(answer_of(bridge_, "command", "stop_wasapi_capture", json::object())["ok"]);
}

TEST(EventsMessage, WrapsTheBatchForTheAppsPageOnly) {
  const PageBridge bridge(kOrigin);
  const auto message = bridge.events_message(R"([["exit-requested",null]])", kAppPage);
  ASSERT_TRUE(message);
  EXPECT_EQ(json::parse(*message),
            json({{"events", json::array({json::array({"exit-requested", nullptr})})}}));
  EXPECT_FALSE(bridge.events_message("[]", "https://evil.example/"));
}

}  // namespace
}  // namespace tamsell::shell
