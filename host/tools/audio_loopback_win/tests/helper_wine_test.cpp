// The real Windows helper, started the way the host starts it. Wine delivers no process
// loopback, so there the helper must end before its header and the host must report that the
// module did not start; on Windows with sound the same tests see a header and a clean end.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/host.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tamsell {
namespace {

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::filesystem::path helper_folder() {
  auto own = platform::make_platform()->resource_dir();
  if (!own) throw std::runtime_error(own.error().message);
  return own.value();
}

struct HelperRun {
  std::vector<std::uint8_t> output;
  int status = -1;
};

// Starts the helper, reads `want` bytes or up to the end of its output, asks it to end the way
// the host does, and answers what it wrote and its exit status.
HelperRun run_helper(const std::vector<std::string>& args, std::size_t want = SIZE_MAX) {
  auto platform = platform::make_platform();
  auto spawned = platform->spawn(helper_folder() / "tamsell-audio-loopback.exe", args);
  EXPECT_TRUE(spawned.ok()) << (spawned.ok() ? "" : spawned.error().message);
  HelperRun run;
  if (!spawned.ok()) return run;
  std::array<std::uint8_t, 4096> buffer{};
  while (run.output.size() < want) {
    auto read = spawned.value().output->read(buffer);
    if (!read.ok() || read.value() == 0) break;
    run.output.insert(run.output.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(read.value()));
  }
  const std::uint8_t end_request = 0;
  (void)spawned.value().process->write_stdin(std::span(&end_request, 1));
  spawned.value().process->close_stdin();
  auto waited = spawned.value().process->wait();
  run.status = waited.ok() ? waited.value() : -1;
  return run;
}

TEST(WindowsLoopbackHelper, RefusesAnyOtherCommandLineWithoutWritingAByte) {
  const std::vector<std::vector<std::string>> refused = {{},
                                                         {"4242"},
                                                         {"4242", "includetree", "-"},
                                                         {"4242", "excludetree", "out.pcm"},
                                                         {"-1", "excludetree", "-"}};
  for (const auto& args : refused) {
    const HelperRun run = run_helper(args);
    EXPECT_TRUE(run.output.empty()) << args.size() << " arguments";
    EXPECT_EQ(run.status, 2) << args.size() << " arguments";
  }
}

TEST(WindowsLoopbackHelper, EitherAnnouncesTheFormatAndEndsOnRequestOrEndsSilentlyWithAFailure) {
  const std::string pid = std::to_string(GetCurrentProcessId());
  const HelperRun run = run_helper({pid, "excludetree", "-"}, 8);
  if (under_wine()) {
    // Wine: activation of process loopback fails; nothing may reach the host.
    EXPECT_TRUE(run.output.empty());
    EXPECT_NE(run.status, 0);
    return;
  }
  if (run.output.empty()) {
    EXPECT_NE(run.status, 0) << "no header, yet a successful exit";
    return;
  }
  const std::vector<std::uint8_t> header{0x44, 0xAC, 0, 0, 16, 0, 2, 0};
  EXPECT_EQ(run.output, header);
  EXPECT_EQ(run.status, 0) << "the end request must end the helper cleanly";
}

TEST(WindowsLoopbackHelper, HostReportsTheModuleDidNotStartAndKeepsNoHelper) {
  if (!under_wine()) GTEST_SKIP() << "real process loopback may start here";
  test::TempDir dir;
  platform::PlatformOptions options;
  options.app_data_dir = dir.path() / "data";
  options.resource_dir = helper_folder();
  test::FakeShell shell;
  auto host = Host::create(platform::make_platform(std::move(options)), shell);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto answer = test::dispatch(*host, "start_wasapi_capture", nlohmann::json::object());
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    // Not "already running" the second time: the failed start left the slot empty.
    EXPECT_EQ(answer->value.get<std::string>().rfind("Модуль WASAPI не запустился: ", 0), 0u)
        << answer->value;
  }
  const auto stop = test::dispatch(*host, "stop_wasapi_capture", nlohmann::json::object());
  ASSERT_TRUE(stop.has_value());
  EXPECT_TRUE(stop->ok);
  EXPECT_TRUE(stop->value.is_null());
}

}  // namespace
}  // namespace tamsell
