// Dispatch of the eight host commands: exact names, argument decoding, answers.

#include <gtest/gtest.h>

#include <thread>

#include "core/host.h"
#include "core/vault/session_vault.h"
#include "test_support.h"

namespace tamsell {
namespace {

using nlohmann::json;

class Dispatch : public ::testing::Test {
 protected:
  // Records what the keep-awake worker is told, which is how call_active becomes visible.
  class RecordingPlatform final : public test::ForwardingPlatform {
   public:
    using ForwardingPlatform::ForwardingPlatform;
    void set_system_required(bool required) override {
      std::lock_guard<std::mutex> lock(mutex);
      last_required = required;
      ++calls;
    }
    std::mutex mutex;
    bool last_required = false;
    int calls = 0;
  };

  void SetUp() override {
    auto recording = std::make_unique<RecordingPlatform>(test::confined_platform(dir.path()));
    recorder = recording.get();
    HostOptions options;
    options.keep_awake_interval = std::chrono::milliseconds(2);
    host = Host::create(std::move(recording), shell, options);
  }

  // The value the keep-awake worker reads after everything dispatched so far.
  bool call_active_seen() {
    int start = 0;
    {
      std::lock_guard<std::mutex> lock(recorder->mutex);
      start = recorder->calls;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> lock(recorder->mutex);
      // Two calls after the command: the second surely read the flag after it was stored.
      if (recorder->calls >= start + 2) return recorder->last_required;
    }
    ADD_FAILURE() << "the keep-awake worker stopped calling the platform";
    return false;
  }

  std::filesystem::path session_file() {
    return dir.path() / "data" / "ru.hollowbright.tamsell" / "session.dpapi";
  }

  test::TempDir dir;
  test::FakeShell shell;
  RecordingPlatform* recorder = nullptr;
  std::unique_ptr<Host> host;
};

TEST_F(Dispatch, NamesThatAreNotExactlyACommandAreUnknown) {
  for (const char* name : {"Finish_exit", "finish-exit", "finish_exit ", " finish_exit", "FINISH_EXIT", "",
                           "exit", "start_capture", "windows_version\n", "savesession"}) {
    EXPECT_FALSE(test::dispatch(*host, name, json::object()).has_value()) << "'" << name << "'";
  }
  EXPECT_TRUE(shell.exit_codes.empty()) << "no body ran";
}

struct BadArgumentsCase {
  const char* command;
  json args;
  const char* argument;
};

TEST_F(Dispatch, MissingOrMistypedArgumentsFailNamingArgumentAndCommand) {
  const BadArgumentsCase cases[] = {
      {"set_call_active", json{{"active", "true"}}, "active"},
      {"set_call_active", json::object(), "active"},
      {"set_call_active", json{{"active", 1}}, "active"},
      {"set_call_active", json{{"active", nullptr}}, "active"},
      {"set_call_active", json{{"Active", true}}, "active"},
      {"set_call_active", json(nullptr), "active"},
      {"set_call_active", json::array({true}), "active"},
      {"save_session", json{{"token", nullptr}}, "token"},
      {"save_session", json{{"token", 5}}, "token"},
      {"save_session", json{{"token", json::array()}}, "token"},
      {"save_session", json::object(), "token"},
  };
  for (const auto& c : cases) {
    const auto answer = test::dispatch(*host, c.command, c.args);
    ASSERT_TRUE(answer.has_value()) << c.command;
    EXPECT_FALSE(answer->ok) << c.command << " " << c.args.dump();
    ASSERT_TRUE(answer->value.is_string());
    const std::string text = answer->value.get<std::string>();
    EXPECT_NE(text.find(std::string("`") + c.argument + "`"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("`") + c.command + "`"), std::string::npos) << text;
  }
}

TEST_F(Dispatch, SetCallActiveStoresTheFlagAndIgnoresUnknownMembers) {
  auto answer = test::dispatch(*host, "set_call_active", json{{"active", true}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_TRUE(answer->value.is_null());
  EXPECT_TRUE(call_active_seen());

  ASSERT_FALSE(test::dispatch(*host, "set_call_active", json{{"active", "false"}})->ok);
  EXPECT_TRUE(call_active_seen()) << "a failed decode leaves call_active as it was";

  answer = test::dispatch(*host, "set_call_active", json{{"active", false}, {"volume", 3}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_FALSE(call_active_seen());
}

TEST_F(Dispatch, SaveWithUndecodableTokenLeavesTheSavedSession) {
  ASSERT_TRUE(test::dispatch(*host, "save_session", json{{"token", "old-token"}})->ok);
  const auto before = test::read_bytes(session_file());
  ASSERT_FALSE(before.empty());
  EXPECT_FALSE(test::dispatch(*host, "save_session", json{{"token", nullptr}})->ok);
  EXPECT_EQ(test::read_bytes(session_file()), before);
  EXPECT_EQ(test::dispatch(*host, "load_saved_session", json::object())->value, json("old-token"));
}

TEST_F(Dispatch, SessionCommandsAnswerTheirResults) {
  EXPECT_EQ(test::dispatch(*host, "load_saved_session", json::object())->value, json(nullptr));
  auto saved = test::dispatch(*host, "save_session", json{{"token", "tok-ß"}, {"extra", true}});
  ASSERT_TRUE(saved->ok) << saved->value;
  EXPECT_TRUE(saved->value.is_null());
  EXPECT_EQ(test::dispatch(*host, "load_saved_session", json{{"token", "ignored"}})->value, json("tok-ß"));
  auto cleared = test::dispatch(*host, "clear_saved_session", json(nullptr));
  ASSERT_TRUE(cleared->ok);
  EXPECT_TRUE(cleared->value.is_null());
  EXPECT_EQ(test::dispatch(*host, "load_saved_session", json::object())->value, json(nullptr));

  const auto refused = test::dispatch(*host, "save_session", json{{"token", ""}});
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, json("invalid session token"));
}

TEST_F(Dispatch, WindowsVersionIgnoresItsArguments) {
  for (const json& args : {json::object(), json(nullptr), json{{"major", 5}}, json::array({1, 2})}) {
    const auto answer = test::dispatch(*host, "windows_version", args);
    ASSERT_TRUE(answer && answer->ok);
    ASSERT_TRUE(answer->value.is_object());
    EXPECT_EQ(answer->value.size(), 2u);
    // The Windows 11 record the client needs for its system-sound path (on Windows: the Wine
    // prefix of the test suite reports 10.0.22631).
    EXPECT_EQ(answer->value.at("major"), 10);
    EXPECT_GE(answer->value.at("build").get<std::uint32_t>(), 22000u);
  }
}

TEST_F(Dispatch, StopCaptureWithNothingRunningAnswersNull) {
  for (int i = 0; i < 2; ++i) {
    const auto answer = test::dispatch(*host, "stop_wasapi_capture", json::object());
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_TRUE(answer->value.is_null());
  }
}

TEST_F(Dispatch, FinishExitAsksTheShellToExitWithZero) {
  const auto answer = test::dispatch(*host, "finish_exit", json{{"now", true}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_TRUE(answer->value.is_null());
  EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
}

TEST_F(Dispatch, StartCaptureFailureIsAPlainText) {
  // The confined resource folder holds no helper.
  const auto answer = test::dispatch(*host, "start_wasapi_capture", json::object());
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  ASSERT_TRUE(answer->value.is_string());
  EXPECT_EQ(answer->value.get<std::string>().rfind("Не удалось запустить захват системного звука: ", 0), 0u)
      << answer->value;
}

}  // namespace
}  // namespace tamsell
