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

// The answer text of one command, waited for.
std::string answer_of(Host* host, std::string_view command, std::string_view args) {
  std::promise<std::string> answer;
  answer_command(host, command, args, [&answer](std::string text) { answer.set_value(std::move(text)); });
  return answer.get_future().get();
}

// The reply to one web message, waited for; std::nullopt when the message is no call.
std::optional<std::string> web_answer_of(Host* host, std::string_view message, bool from_app_page) {
  auto answer = std::make_shared<std::promise<std::string>>();
  const bool call = answer_web_message(host, message, from_app_page,
                                       [answer](std::string text) { answer->set_value(std::move(text)); });
  if (!call) return std::nullopt;
  return answer->get_future().get();
}

class BridgeProtocol : public ::testing::Test {
 protected:
  BridgeProtocol() : host_(Host::create(test::confined_platform(dir_.path()), shell_)) {}

  std::filesystem::path session_file() const {
    return dir_.path() / "data" / "ru.hollowbright.tamsell" / "session.dpapi";
  }

  test::TempDir dir_;
  test::FakeShell shell_;
  std::unique_ptr<Host> host_;
};

TEST_F(BridgeProtocol, CommandAnswersCarryResultOrFailureText) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    json value;  // the exact value; a string ending in "…" is compared as a prefix
  };
  const std::vector<Case> cases = {
      {"set_call_active", R"({"active": true})", true, nullptr},
      {"set_call_active", R"({"active": "true"})", false, "…"},
      {"load_saved_session", "{}", true, nullptr},
      {"no_such_command", "{}", false, "command no_such_command not found"},
      {"finish-exit", "{}", false, "command finish-exit not found"},
      {"set_call_active", "{not json", false, "arguments of command set_call_active are not JSON"},
  };
  for (const auto& c : cases) {
    const json reply = json::parse(answer_of(host_.get(), c.command, c.args));
    EXPECT_EQ(reply["ok"], c.ok) << c.command << " " << c.args;
    if (c.value == "…") {
      EXPECT_TRUE(reply["value"].is_string()) << reply;
    } else {
      EXPECT_EQ(reply["value"], c.value) << c.command << " " << c.args;
    }
  }
  EXPECT_EQ(json::parse(answer_of(host_.get(), "windows_version", "{}"))["value"].size(), 2u);
}

// Update operations share the commands' path and say "update" where commands say "command".
TEST_F(BridgeProtocol, UpdateAnswersAreWordedAsUpdates) {
  const auto update_answer = [](Host* host, const char* operation, const char* args) {
    std::promise<std::string> answer;
    answer_update(host, operation, args, [&answer](std::string text) { answer.set_value(std::move(text)); });
    return json::parse(answer.get_future().get());
  };
  struct Case {
    Host* host;
    const char* operation;
    const char* args;
    const char* value;
  };
  const Case cases[] = {
      {host_.get(), "check", R"({"timeout_ms": 1000})", "the update service is not available in this build"},
      {host_.get(), "rollback", "{}", "update operation rollback not found"},
      {host_.get(), "check", "{not json", "arguments of update check are not JSON"},
      {nullptr, "check", "{}", "update check failed: the host is not running"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_answer(c.host, c.operation, c.args), json({{"ok", false}, {"value", c.value}}))
        << c.value;
  }
  EXPECT_EQ(json::parse(refuse_update("install"))["value"],
            "update install refused outside the app's own page");
}

TEST_F(BridgeProtocol, WithoutAHostEveryCallFailsAndNothingThrows) {
  const json reply = json::parse(answer_of(nullptr, "set_call_active", R"({"active": true})"));
  EXPECT_EQ(reply,
            json({{"ok", false}, {"value", "command set_call_active failed: the host is not running"}}));
}

TEST_F(BridgeProtocol, WebMessagesAreAnsweredUnderTheirIdAndForeignPagesAreRefused) {
  const auto saved =
      web_answer_of(host_.get(), R"({"id": 7, "command": "save_session", "args": {"token": "abc"}})", true);
  ASSERT_TRUE(saved);
  EXPECT_EQ(json::parse(*saved), json({{"id", 7}, {"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(std::filesystem::exists(session_file()));
  std::filesystem::remove(session_file());

  // The same call from another page: refused, and the vault is never touched.
  const auto refused =
      web_answer_of(host_.get(), R"({"id": 8, "command": "save_session", "args": {"token": "evil"}})", false);
  ASSERT_TRUE(refused);
  EXPECT_EQ(
      json::parse(*refused),
      json({{"id", 8}, {"ok", false}, {"value", "command save_session refused outside the app's own page"}}));
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  EXPECT_EQ(json::parse(refuse_command("finish_exit"))["value"],
            "command finish_exit refused outside the app's own page");

  // Missing args is an empty argument object; a call without a command name is answered.
  const auto loaded = web_answer_of(host_.get(), R"({"id": 9, "command": "load_saved_session"})", true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(json::parse(*loaded)["ok"], true);
  const auto nameless = web_answer_of(host_.get(), R"({"id": 10})", true);
  ASSERT_TRUE(nameless);
  EXPECT_EQ(json::parse(*nameless)["ok"], false);
}

TEST_F(BridgeProtocol, MessagesThatAreNoCallGetNoAnswer) {
  for (const char* message : {"", "not json", "[1,2]", R"({"command": "finish_exit"})", R"({"id": "7"})",
                              R"({"id": 1.5, "command": "finish_exit"})"}) {
    EXPECT_FALSE(web_answer_of(host_.get(), message, true)) << message;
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
  ASSERT_TRUE(answer_web_message(host_.get(), R"({"id": 21, "command": "start_wasapi_capture"})", true,
                                 [started](std::string text) { started->set_value(std::move(text)); }));
  auto start_reply = started->get_future();
  EXPECT_EQ(start_reply.wait_for(0ms), std::future_status::timeout) << "answered before the helper's header";

  const auto version = web_answer_of(host_.get(), R"({"id": 22, "command": "windows_version"})", true);
  ASSERT_TRUE(version);
  EXPECT_EQ(json::parse(*version)["id"], 22);
  EXPECT_EQ(start_reply.wait_for(0ms), std::future_status::timeout) << "the start still waits";

  ASSERT_EQ(start_reply.wait_for(20s), std::future_status::ready);
  const json reply = json::parse(start_reply.get());
  EXPECT_EQ(reply["id"], 21);
  EXPECT_EQ(reply["ok"], true) << reply;
  EXPECT_TRUE(json::parse(answer_of(host_.get(), "stop_wasapi_capture", "{}"))["ok"]);
}

TEST(EventBatchMessage, WrapsTheBatch) {
  EXPECT_EQ(json::parse(event_batch_message(R"([["exit-requested",null]])")),
            json({{"events", json::array({json::array({"exit-requested", nullptr})})}}));
}

}  // namespace
}  // namespace tamsell::shell
