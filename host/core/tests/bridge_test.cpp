// The system-sound bridge with the test helper standing in for tamsell-audio-loopback, over the
// real platform of this OS (Linux here, Win32 under Wine).

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

#include "core/host.h"
#include "core/system_audio/system_audio_bridge.h"
#include "test_support.h"

namespace tamsell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const json kFormat = json{{"sample_rate", 44100}, {"channels", 2}, {"bits_per_sample", 16}};

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_loopback_helper(dir.path() / "resources");
    env.set("TAMSELL_TEST_LOOPBACK_LOG", log_file().string());
    for (const char* name :
         {"MODE", "RATE", "BITS", "CHANNELS", "PCM_BYTES", "CHUNK", "PAUSE_MS", "HEADER_DELAY_MS"}) {
      env.unset(std::string("TAMSELL_TEST_LOOPBACK_") + name);
    }
  }
  void TearDown() override {
    if (host) (void)test::dispatch(*host, "stop_wasapi_capture", json::object());
  }

  void helper(const std::string& name, const std::string& value) {
    env.set("TAMSELL_TEST_LOOPBACK_" + name, value);
  }
  std::filesystem::path log_file() { return dir.path() / "helper.log"; }
  std::string log() { return test::read_text(log_file()); }
  bool log_has(const std::string& line) { return log().find(line + "\n") != std::string::npos; }
  int logged_pid() {
    const std::string text = log();
    const auto at = text.rfind("pid ");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 4));
  }

  // Gone for good: reaped, not merely exited. Only POSIX can ask without OS headers here.
  void expect_helper_gone() {
#ifndef _WIN32
    const int pid = logged_pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1) << "helper " << pid << " still exists";
#endif
  }

  CommandAnswer start() { return *test::dispatch(*host, "start_wasapi_capture", json::object()); }
  CommandAnswer stop() { return *test::dispatch(*host, "stop_wasapi_capture", json::object()); }
  // Sends a command without waiting for its answer.
  void send(const char* command, test::AnswerLog& answers, const std::string& label = "") {
    ASSERT_TRUE(host->dispatch(command, json::object(), answers.record(label.empty() ? command : label)));
  }
  std::string failure_of(const CommandAnswer& answer) {
    EXPECT_FALSE(answer.ok) << answer.value;
    return answer.value.is_string() ? answer.value.get<std::string>() : "";
  }

  test::TempDir dir;
  test::ScopedEnv env;
  test::FakeShell shell;
  std::unique_ptr<Host> host = Host::create(test::confined_platform(dir.path()), shell);
};

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& frames) {
  std::vector<std::uint8_t> all;
  for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

void expect_counting_pattern(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  ASSERT_EQ(bytes.size(), size);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i % 256)) << "byte " << i;
  }
}

void expect_whole_frames(const std::vector<std::vector<std::uint8_t>>& frames) {
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.size() % 4, 0u);
    EXPECT_GE(frame.size(), 4u);
    EXPECT_LE(frame.size(), 8192u);
  }
}

TEST_F(Bridge, StartAnswersTheFormatAndForwardsThePcmInOrder) {
  helper("PCM_BYTES", "100000");
  const auto answer = start();
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, kFormat);
  ASSERT_TRUE(shell.wait_for_pcm(100000));
  const auto frames = shell.frames();
  expect_whole_frames(frames);
  expect_counting_pattern(joined(frames), 100000);
  EXPECT_TRUE(
      log_has("args " + std::to_string(platform::make_platform()->current_process_id()) + " excludetree -"));

  ASSERT_TRUE(stop().ok);
  EXPECT_TRUE(log_has("end-request 0")) << log();
  EXPECT_TRUE(log_has("exit")) << "stop waits for the helper to end";
}

TEST_F(Bridge, SplitWritesBecomeWholeFrames) {
  helper("PCM_BYTES", "600");
  helper("CHUNK", "6");
  helper("PAUSE_MS", "2");
  ASSERT_TRUE(start().ok);
  ASSERT_TRUE(shell.wait_for_pcm(600));
  const auto frames = shell.frames();
  expect_whole_frames(frames);
  expect_counting_pattern(joined(frames), 600);
  EXPECT_GT(frames.size(), 1u);
}

TEST_F(Bridge, MissingHelperFailsWithTheSystemTextAndALaterStartTriesAgain) {
  std::filesystem::remove(dir.path() / "resources" / kLoopbackHelperName);
  const std::string text = failure_of(start());
  const std::string prefix = "Не удалось запустить захват системного звука: ";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_GT(text.size(), prefix.size()) << "the system's text follows";

  test::install_loopback_helper(dir.path() / "resources");
  EXPECT_TRUE(start().ok);
}

struct HeaderCase {
  const char* mode;
  const char* variable;
  const char* value;
  const char* failure_prefix;
};

TEST_F(Bridge, BrokenOrForeignHeadersAreRefusedAndTheHelperEnded) {
  const HeaderCase cases[] = {
      {"exit_before", nullptr, nullptr, "Модуль WASAPI не запустился: "},
      {"exit_inside", nullptr, nullptr, "Модуль WASAPI не запустился: "},
      {"normal", "RATE", "48000", "Модуль WASAPI сообщил неподдерживаемый формат звука."},
      {"normal", "CHANNELS", "1", "Модуль WASAPI сообщил неподдерживаемый формат звука."},
      {"normal", "BITS", "32", "Модуль WASAPI сообщил неподдерживаемый формат звука."},
      {"normal", "BITS", "8", "Модуль WASAPI сообщил неподдерживаемый формат звука."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + (c.variable ? c.variable : ""));
    helper("MODE", c.mode);
    env.unset("TAMSELL_TEST_LOOPBACK_RATE");
    env.unset("TAMSELL_TEST_LOOPBACK_CHANNELS");
    env.unset("TAMSELL_TEST_LOOPBACK_BITS");
    if (c.variable) helper(c.variable, c.value);
    std::filesystem::remove(log_file());

    const std::string text = failure_of(start());
    EXPECT_EQ(text.rfind(c.failure_prefix, 0), 0u) << text;
    if (std::string(c.failure_prefix).back() == ' ') {
      EXPECT_GT(text.size(), std::strlen(c.failure_prefix)) << "the read's error text follows";
    }
    expect_helper_gone();
  }
  // Nothing stayed in the slot: an ordinary helper starts.
  env.unset("TAMSELL_TEST_LOOPBACK_BITS");
  helper("MODE", "normal");
  EXPECT_TRUE(start().ok);
}

TEST_F(Bridge, SecondStartIsRefusedAndLeavesTheRunningCapture) {
  helper("PCM_BYTES", "400");
  helper("PAUSE_MS", "1");
  helper("CHUNK", "8");
  ASSERT_TRUE(start().ok);
  const int first_pid = logged_pid();
  EXPECT_EQ(failure_of(start()), "Захват системного звука уже работает.");
  EXPECT_EQ(logged_pid(), first_pid) << "no second helper was started";
  ASSERT_TRUE(shell.wait_for_pcm(400));
  expect_counting_pattern(joined(shell.frames()), 400);
  EXPECT_FALSE(log_has("end-request 0"));
}

TEST_F(Bridge, StopWithNothingRunningAndStopTwiceAnswerNull) {
  EXPECT_TRUE(stop().ok);
  ASSERT_TRUE(start().ok);
  EXPECT_TRUE(stop().ok);
  EXPECT_TRUE(stop().ok);
  EXPECT_TRUE(log_has("exit"));
  EXPECT_TRUE(start().ok) << "the slot is empty again";
}

TEST_F(Bridge, HelperThatEndedByItselfKeepsTheSlotUntilStop) {
  for (const char* mode : {"exit_after", "crash"}) {
    SCOPED_TRACE(mode);
    helper("MODE", mode);
    helper("PCM_BYTES", "64");
    ASSERT_TRUE(start().ok);
    ASSERT_TRUE(shell.wait_for_pcm(64));
    EXPECT_EQ(failure_of(start()), "Захват системного звука уже работает.");

    auto stopped = std::async(std::launch::async, [&] { return stop(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "stop returns promptly";
    EXPECT_TRUE(stopped.get().ok);
    helper("MODE", "normal");
    EXPECT_TRUE(start().ok);
    EXPECT_TRUE(stop().ok);
  }
}

// The waits for the helper run beside the event loop: while a start waits for the helper's
// header, every other command is answered before its dispatch returns.
TEST_F(Bridge, AStartWaitingForTheHeaderHoldsBackNoOtherCommand) {
  helper("HEADER_DELAY_MS", "3000");
  test::AnswerLog starting;
  send("start_wasapi_capture", starting);
  while (!std::filesystem::exists(log_file())) std::this_thread::sleep_for(1ms);

  for (const auto& [command, args] :
       {std::pair{"windows_version", json::object()}, std::pair{"set_call_active", json{{"active", true}}},
        std::pair{"load_saved_session", json::object()}}) {
    std::optional<CommandAnswer> answer;
    ASSERT_TRUE(host->dispatch(command, args, [&answer](CommandAnswer a) { answer = std::move(a); }));
    ASSERT_TRUE(answer.has_value()) << command << " was answered before its dispatch returned";
    EXPECT_TRUE(answer->ok) << command << ": " << answer->value;
  }
  EXPECT_TRUE(starting.answers().empty()) << "the start still waits for the header";
  ASSERT_TRUE(starting.wait_for(1));
  EXPECT_EQ(starting.answers()[0].second.value, kFormat);
}

// Among themselves the sound commands keep the order they were sent in: a second start and a
// stop sent while a start waits for the header are answered after it, and the stop ends the
// helper that start recorded.
TEST_F(Bridge, SoundCommandsSentDuringAStartFollowItInOrder) {
  helper("HEADER_DELAY_MS", "300");
  test::AnswerLog answers;
  send("start_wasapi_capture", answers, "start");
  send("start_wasapi_capture", answers, "second start");
  send("stop_wasapi_capture", answers, "stop");
  ASSERT_TRUE(answers.wait_for(3));
  EXPECT_EQ(answers.labels(), (std::vector<std::string>{"start", "second start", "stop"}));
  const auto got = answers.answers();
  EXPECT_EQ(got[0].second.value, kFormat);
  EXPECT_EQ(failure_of(got[1].second), "Захват системного звука уже работает.");
  EXPECT_TRUE(got[2].second.ok);
  EXPECT_TRUE(log_has("end-request 0")) << "the stop ended the helper the start recorded";
  expect_helper_gone();
}

// finish_exit sent while a start waits: the start is answered, then the helper it started is
// ended, and only then does the event loop end, on the GUI thread.
TEST_F(Bridge, FinishExitDuringAStartEndsItsHelperBeforeExiting) {
  helper("HEADER_DELAY_MS", "300");
  bool helper_had_ended = false;
  shell.on_exit = [&] { helper_had_ended = log_has("end-request 0") && log_has("exit"); };
  test::AnswerLog answers;
  send("start_wasapi_capture", answers, "start");
  send("finish_exit", answers, "exit");
  // The exit waits behind the start, yet it is decided: a new start now takes over rather
  // than being shown a window that is about to go away.
  EXPECT_FALSE(host->handle_second_start());
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.labels(), (std::vector<std::string>{"start", "exit"}));
  EXPECT_TRUE(answers.answers()[0].second.ok);
  EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
  EXPECT_EQ(shell.exits_off_gui, 0) << "the loop is ended from its own thread";
  EXPECT_TRUE(helper_had_ended) << log();
  expect_helper_gone();
}

// A helper stuck before its header (a sound server that accepts and never answers) or one that
// ignores the end request is terminated after its limit: start fails, stop and finish_exit
// come back, and nothing is left running.
TEST_F(Bridge, StuckHelpersAreEndedAfterTheirLimit) {
  HelperLimits limits;
  limits.header = 300ms;
  limits.end = 300ms;
  host = Host::create(test::confined_platform(dir.path()), shell, HostOptions{.helper_limits = limits});

  helper("HEADER_DELAY_MS", "60000");
  auto started = std::async(std::launch::async, [&] { return start(); });
  ASSERT_EQ(started.wait_for(20s), std::future_status::ready) << "start gives up on the header";
  EXPECT_EQ(failure_of(started.get()), "Модуль WASAPI не запустился: no format header within 300 ms");
  expect_helper_gone();

  env.unset("TAMSELL_TEST_LOOPBACK_HEADER_DELAY_MS");
  helper("MODE", "ignore_end");
  ASSERT_TRUE(start().ok);
  auto stopped = std::async(std::launch::async, [&] { return stop(); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "stop ends a helper that ignores it";
  EXPECT_TRUE(stopped.get().ok);
  EXPECT_TRUE(log_has("end-request 0"));
  expect_helper_gone();

  ASSERT_TRUE(start().ok);
  auto exited =
      std::async(std::launch::async, [&] { return *test::dispatch(*host, "finish_exit", json::object()); });
  ASSERT_EQ(exited.wait_for(20s), std::future_status::ready) << "finish_exit comes back";
  EXPECT_TRUE(exited.get().ok);
  EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
  expect_helper_gone();
}

TEST_F(Bridge, FinishExitEndsARunningHelperBeforeExiting) {
  ASSERT_TRUE(start().ok);
  bool helper_had_ended = false;
  shell.on_exit = [&] { helper_had_ended = log_has("end-request 0") && log_has("exit"); };
  ASSERT_TRUE(test::dispatch(*host, "finish_exit", json::object())->ok);
  EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
  EXPECT_EQ(shell.exits_off_gui, 0) << "the loop is ended from its own thread";
  EXPECT_TRUE(helper_had_ended) << log();
  expect_helper_gone();
}

TEST_F(Bridge, ReaderStopsWhenTheShellRefusesEvents) {
  shell.accept_frames = false;
  helper("PCM_BYTES", "-1");  // endless
  ASSERT_TRUE(start().ok);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (shell.refused_count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(shell.refused_count(), 1u) << "no PCM reached the reader";
  // The endless helper keeps writing; a reader that went on after the refusal would try again.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shell.refused_count(), 1u) << "the reader ended at the first refused event";
  EXPECT_EQ(shell.frame_count(), 0u);
  // With the reader gone the helper's writes fail; the stop still ends it.
  EXPECT_TRUE(stop().ok);
}

// Platform failures that the real OS does not produce on demand.
class StagedPlatform final : public test::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  platform::Result<std::filesystem::path> resource_dir() override {
    if (unresolvable) return platform::Error{"no module folder"};
    return inner_->resource_dir();
  }
  platform::Result<platform::SpawnedChild> spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) override {
    if (throw_on_spawn) throw std::runtime_error("spawn blew up");
    auto child = inner_->spawn(program, args);
    if (child && drop_output) child.value().output.reset();
    return child;
  }
  bool unresolvable = false;
  bool drop_output = false;
  bool throw_on_spawn = false;
};

class BridgeFaults : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    auto staged_platform = std::make_unique<StagedPlatform>(test::confined_platform(dir.path()));
    staged = staged_platform.get();
    host = Host::create(std::move(staged_platform), shell);
  }
  StagedPlatform* staged = nullptr;
};

TEST_F(BridgeFaults, UnresolvableHelperPathNamesTheResolverText) {
  staged->unresolvable = true;
  EXPECT_EQ(failure_of(start()), "Не найден модуль записи звука: no module folder");
  EXPECT_FALSE(std::filesystem::exists(log_file())) << "nothing was started";
}

TEST_F(BridgeFaults, ChildWithoutOutputPipeIsGivenUp) {
  staged->drop_output = true;
  EXPECT_EQ(failure_of(start()), "Модуль звука не открыл поток данных.");
  staged->drop_output = false;
  // The given-up helper sees its input close and ends; the slot stayed empty.
  EXPECT_TRUE(start().ok);
}

TEST_F(BridgeFaults, FailureWhileHoldingTheSlotBreaksIt) {
  staged->throw_on_spawn = true;
  const auto thrown = *test::dispatch(*host, "start_wasapi_capture", json::object());
  EXPECT_EQ(failure_of(thrown), "spawn blew up") << "no exception crosses the command boundary";
  staged->throw_on_spawn = false;
  EXPECT_EQ(failure_of(start()), "Не удалось запустить захват звука.");
  EXPECT_TRUE(stop().ok) << "stop of a broken slot does nothing and answers null";
  EXPECT_FALSE(std::filesystem::exists(log_file()));
}

}  // namespace
}  // namespace tamsell
